# shellcheck shell=bash
# The shell side of the tests, sourced by cmake/wine-run, the in-game runs (tests/core_e2e), the
# launcher's and the sound devices' wine scripts and scripts/demo: wine and its prefix, the X
# display, the dev server's ports, a private sound server, pass/fail reporting and the checks on
# logs and screenshots. Sourcing it defines functions and sets two variables (failures, pulse_pid),
# nothing else; it works under `set -euo pipefail`.

# ---- Wine -----------------------------------------------------------------------------------------

# The Windows form of a Linux path (wine's Z: drive is the whole Unix tree).
winpath() { echo "Z:${1//\//\\}"; }

# use_wine_prefix BINDIR: wine-run and wineserver use the prefix BINDIR/wineprefix.
use_wine_prefix() {
  export VORLAN_WINE_BINDIR=$1
  export WINEPREFIX=$1/wineprefix
}

# Quiet wine: no debug noise, no crash debugger (it would hang a test), none of the parts a test
# never needs, 64-bit.
wine_quiet() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d;winemenubuilder.exe=d"
  export WINEARCH=win64
}

# boot_wine_prefix LOCK_DIR: makes $WINEPREFIX once, also when several tests ask at the same time.
boot_wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  ( flock 9; [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1; wineserver -w ) 9>"$1/.wineprefix.lock"
}

# Ends every wine process of $WINEPREFIX (leftovers of a run that was stopped half way).
wineserver_kill() { WINEDEBUG=-all wineserver -k 2>/dev/null || true; }
# wineserver_wait SECONDS: waits for every wine process of $WINEPREFIX to end; false on time-out.
wineserver_wait() { timeout "$1" env WINEDEBUG=-all wineserver -w; }

# ---- X display ------------------------------------------------------------------------------------

# use_xvfb N: an Xvfb server on display :N for anything that opens a window (started when there is
# none, in a session of its own so that it outlives the shell or test that started it); exports
# DISPLAY.
use_xvfb() {
  local n=$1 lock_pid
  # A server that died leaves its socket and lock behind; wine would then find no display at all.
  lock_pid=$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null) || true
  if [ -n "$lock_pid" ] && ! kill -0 "$lock_pid" 2>/dev/null; then
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
  fi
  if [ ! -e "/tmp/.X11-unix/X$n" ]; then
    (setsid Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi
  export DISPLAY=":$n"
}

# tree_display PATH: the display number for the wine runs of the build tree that holds PATH (the
# nearest parent with a CMakeCache.txt). Two trees tested at the same time, as two checkouts or
# worktrees are, then never share a desktop, where one run's window takes the other's focus and its
# scripted input.
tree_display() {
  local d
  d=$(cd "$1" 2>/dev/null && pwd) || d=$1
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  [ "$d" != / ] || d=$1
  echo $((100 + $(printf '%s' "$d" | cksum | cut -d' ' -f1) % 800))
}

# True when $DISPLAY names a display that is there.
display_present() {
  local d=${DISPLAY:-}
  d=${d#:}
  d=${d%%.*}
  [ -n "$d" ] && [ -e "/tmp/.X11-unix/X$d" ]
}

# stop_xvfb N: stops the Xvfb server on :N, and nothing else that might hold the number.
stop_xvfb() {
  local xpid
  [ -f "/tmp/.X$1-lock" ] || return 0
  xpid=$(tr -d ' ' <"/tmp/.X$1-lock" 2>/dev/null) || return 0
  if ps -o args= -p "$xpid" 2>/dev/null | grep -q "^Xvfb :$1"; then kill "$xpid" 2>/dev/null || true; fi
}

# ---- Dev server -----------------------------------------------------------------------------------

# devserver_ports OUT: waits (at most 10 s) for the dev server writing to OUT to name its ports and
# sets udp and http; ends the script when it does not.
devserver_ports() {
  udp="" http=""
  for _ in $(seq 100); do
    udp=$(sed -nE 's/.*poorten udp=([0-9]+) http=.*/\1/p' "$1" | head -n1)
    http=$(sed -nE 's/.*poorten udp=[0-9]+ http=([0-9]+).*/\1/p' "$1" | head -n1)
    [ -n "$udp" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the dev server did not start ($1)"
  cat "$1"
  exit 1
}

# ---- Fonts ---------------------------------------------------------------------------------------

# The fonts a Windows machine has, as the tablet looks for them in the prefix's Fonts folder
# (created by the wine_boot fixture): Debian's DejaVu Sans covers Latin, Greek and Cyrillic, and
# Georgian and Armenian too. A run that plants them holds the wine_fonts lock (one prefix for all).
planted_fonts=(segoeui.ttf sylfaen.ttf)
font_folder() { echo "${VORLAN_WINE_BINDIR:?}/wineprefix/drive_c/windows/Fonts"; }
unplant_fonts() { for f in "${planted_fonts[@]}"; do rm -f "$(font_folder)/$f"; done; }
plant_fonts() {
  unplant_fonts
  mkdir -p "$(font_folder)"
  for f in "${planted_fonts[@]}"; do cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$(font_folder)/$f"; done
}

# ---- Sound ----------------------------------------------------------------------------------------

# start_pulseaudio DIR SPEAKER_NAME SPEAKER_DESCRIPTION MIC_NAME MIC_DESCRIPTION: a private PulseAudio
# daemon (its own runtime folder and home in DIR, none of the machine's configuration) with a silent
# speaker and microphone as the defaults; wine's PulseAudio driver and pactl find it through the
# exported PULSE_SERVER. Sets pulse_pid; the daemon's log is DIR/daemon.log. False (with the
# reason) when it cannot be started.
pulse_pid=""
start_pulseaudio() {
  local dir=$1 ready=0
  if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    echo "FAIL: pulseaudio and pactl are needed (scripts/setup installs them)"
    return 1
  fi
  mkdir -p "$dir/run" "$dir/home"
  chmod 700 "$dir/run"
  cat >"$dir/daemon.pa" <<EOF
load-module module-native-protocol-unix socket=$dir/run/native auth-anonymous=1
load-module module-null-sink sink_name=$2 sink_properties=device.description=$3
load-module module-null-source source_name=$4 description=$5
set-default-sink $2
set-default-source $4
EOF
  export XDG_RUNTIME_DIR="$dir/run" PULSE_SERVER="unix:$dir/run/native"
  # No idle exit while the test sets up.
  HOME="$dir/home" pulseaudio -n -F "$dir/daemon.pa" --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    --log-target=file:"$dir/daemon.log" &
  pulse_pid=$!
  for _ in $(seq 100); do
    if HOME="$dir/home" timeout 2 pactl info >/dev/null 2>&1; then ready=1; break; fi
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ $ready != 1 ]; then
    echo "FAIL: the sound server did not start"
    cat "$dir/daemon.log"
    return 1
  fi
}

# Stops the daemon of start_pulseaudio (at most 5 s, then for good).
stop_pulseaudio() {
  [ -n "$pulse_pid" ] || return 0
  if kill -0 "$pulse_pid" 2>/dev/null; then
    kill "$pulse_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pulse_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pulse_pid" 2>/dev/null
  fi
  wait "$pulse_pid" 2>/dev/null
  pulse_pid=""
  return 0
}

# show_core_log DIR RC: the core's log of the game whose documents folder is DIR, line ends
# normalised, into DIR/core.log (and $log), printed indented under the game's exit code RC.
show_core_log() {
  log="$1/core.log"
  cat "$1"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$log"
  echo "---- exit $2; core log:"
  sed 's/^/    /' "$log"
}

# ---- Reporting ------------------------------------------------------------------------------------

# Every check says "ok" or "FAIL", with the name of the current run when $run is set; failures
# counts the failed ones.
failures=0
fail() { echo "FAIL${run:+ [$run]}: $*"; failures=$((failures + 1)); }
pass() { echo "ok   ${run:+[$run]: }$*"; }

# has FILE TEXT / count FILE TEXT: the text as it is, no pattern.
has() { grep -qF -- "$2" "$1"; }
count() { grep -cF -- "$2" "$1"; }

# ---- The stand-in game's input script and screenshots ----------------------------------------------

# The stand-in's --send-input items. Keys and buttons are held 0.3 s, so that a slow frame under
# wine cannot fall between the press and the release. Moves are mouse counts (6 counts are not
# accelerated); the core counts each move once.
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
moves() {  # moves START STEP COUNT DX DY -> script items
  local t=$1 step=$2 n=$3 dx=$4 dy=$5 i
  for ((i = 0; i < n; i++)); do
    printf ',%s:move:%s:%s' "$(add "$t" "$(awk -v i="$i" -v s="$step" 'BEGIN { print i * s }')")" "$dx" "$dy"
  done
}
key() { printf ',%s:keydown:%s,%s:keyup:%s' "$1" "$2" "$(add "$1" 0.3)" "$2"; }
click() { printf ',%s:down:0,%s:up:0' "$1" "$(add "$1" 0.3)"; }

# colour FILE X Y -> "r,g,b" (0..255)
colour() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info: 2>/dev/null; }
near() {  # near "r,g,b" R G B: each channel within 12
  local IFS=,; set -- $1 $2 $3 $4
  awk -v a="$1" -v b="$2" -v c="$3" -v r="$4" -v g="$5" -v bl="$6" \
    'BEGIN { d = 12; exit !((a-r)^2 <= d*d && (b-g)^2 <= d*d && (c-bl)^2 <= d*d) }'
}
# Fraction of the picture's pixels that are not the stand-in's clear colour.
drawn_fraction() {
  convert "$1" -fill black +opaque '#205080' -fill white -opaque '#205080' -format '%[fx:1-mean]' info: 2>/dev/null
}
