#!/usr/bin/env bash
# The unattended start as a player gets it, under wine: a Steam installation in a private wine
# prefix (the SteamPath registry value, a libraryfolders.vdf naming a second library, the Windows
# stand-in game installed there as eurotrucks2.exe) and the package folder with the real launcher,
# plug-in and core. "vorlan_launcher.exe --start" has to find the game, install the plug-in, start
# it suspended, load the core and let it run against the dev server on loopback. Then the refusals:
# a second start while the game runs, a package without the core, and a plug-in file that a running
# game holds.
#
#   run_launcher_e2e.sh LAUNCHER.exe STANDIN.exe CORE.dll PLUGIN.dll WINDOW_DRIVER.exe DEVSERVER WINE_RUN WORK_DIR
#
# The prefix lives in WORK_DIR/prefix and is kept between runs (made once from the build's prefix);
# every other file of the run is made afresh in WORK_DIR/run. Set KEEP_GOING=1 to run every check
# even after a failure (the default too); the exit code is the number of failed checks (max 100).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
launcher=$1 standin=$2 core=$3 plugin=$4 reader=$5 devserver=$6 wine_run=$7 base=$8
run=setup

for f in "$launcher" "$standin" "$core" "$plugin" "$reader"; do
  [ -f "$f" ] || { echo "FAIL: missing $f"; exit 1; }
done
if [ ! -x "$devserver" ]; then
  echo "FAIL: no dev server at $devserver (build the linux preset's vorlan_devserver first)"
  exit 1
fi

# ---- The private prefix: a copy of the build's booted prefix (or a fresh one).
prefix_home="$base/prefix"
use_wine_prefix "$prefix_home"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$prefix_home"
  shared="${SHARED_WINEPREFIX:-}"
  if [ -n "$shared" ] && [ -f "$shared/system.reg" ]; then
    ( flock 9; cp -a "$shared" "$WINEPREFIX.tmp" && mv "$WINEPREFIX.tmp" "$WINEPREFIX" ) 9>"$base/.copy.lock"
  fi
fi
# Leftovers of an earlier run that was stopped half way.
wineserver_kill

work="$base/run"
rm -rf "$work"
mkdir -p "$work"
wine() { timeout "${WINE_TIMEOUT:-90}" "$wine_run" "$@"; }

"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Launcherproef" >"$work/devserver.out" 2>&1 &
server_pid=$!
cleanup() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  wineserver_kill
}
trap cleanup EXIT
devserver_ports "$work/devserver.out"

# ---- Steam with the game in its second library.
game_dir=$(bash "$(dirname "$0")/../../tools/standin/install_as_game.sh" "$wine_run" "$standin") ||
  { echo "FAIL: could not install the stand-in as the game"; exit 1; }

pkg="$work/Vorlan"
mkdir -p "$pkg"
cp "$launcher" "$pkg/vorlan_launcher.exe"
cp "$core" "$pkg/vorlan_core.dll"
cp "$plugin" "$pkg/vorlan_telemetry.dll"

# start NAME [stand-in options...]: one "--start" with its own documents folder; the game (when
# started) runs with the given options. Leaves $dir, $llog (launcher log), $clog (core log),
# $tlog (plug-in log), $rc (the launcher's exit code) and $box (the error box's text).
start() {
  run=$1
  shift
  dir="$work/$run"
  mkdir -p "$dir/docs/Vorlan"
  printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nname=Chauffeur\r\ntaal=nl\r\n' "$udp" >"$dir/docs/Vorlan/config.ini"
  export VORLAN_DOCUMENTS VORLAN_SHM_SUFFIX VORLAN_STANDIN_OPTIONS
  VORLAN_DOCUMENTS=$(winpath "$dir/docs")
  VORLAN_SHM_SUFFIX="_launcher_e2e_$$_$run"
  VORLAN_STANDIN_OPTIONS="--window --fps 30 --load-wait 3 $*"
  # The error box of a refused start waits for a click: the reader reads it and presses OK.
  wine "$reader" box 60 "$(winpath "$dir/launcher.ended")" >"$dir/box.out" 2>&1 &
  local reader_pid=$!
  wine "$pkg/vorlan_launcher.exe" --start >"$dir/launcher.out" 2>&1
  rc=$?
  touch "$dir/launcher.ended"
  wait "$reader_pid"
  box=$(sed -nE 's/^message box: (.*)/\1/p' "$dir/box.out" | tr -d '\r')
  llog="$dir/launcher.log" clog="$dir/core.log" tlog="$dir/telemetry.log"
  cat "$dir"/docs/Vorlan/logs/launcher_*.log 2>/dev/null | tr -d '\r' >"$llog"
  echo "---- [$run] launcher exit $rc; box: ${box:-none}; launcher log:"
  sed 's/^/    /' "$llog"
}
collect_game_logs() {
  cat "$dir"/docs/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$clog"
  cat "$dir"/docs/Vorlan/logs/telemetry_*.log 2>/dev/null | tr -d '\r' >"$tlog"
  echo "---- [$run] core log (first 40 lines):"
  head -n 40 "$clog" | sed 's/^/    /'
  echo "---- [$run] plug-in log (first 20 lines):"
  head -n 20 "$tlog" | sed 's/^/    /'
}
expect() { if has "$1" "$2"; then pass "${1##*/}: $2"; else fail "${1##*/} lacks: $2"; fi; }

# ---- 1. The start: plug-in installed, game started with -pure -nointro, core loaded, overlay drawn.
shot="$work/game/shot.png"
start game --duration 16 --screenshot 10 "$(winpath "$shot")"
[ "$rc" = 0 ] && pass "launcher exit 0" || fail "launcher exit $rc"
[ -z "$box" ] && pass "no error box" || fail "error box: $box"
expect "$llog" "Telemetry-plugin geïnstalleerd: "
expect "$llog" "Game: C:\\SteamLibrary\\steamapps\\common\\Euro Truck Simulator 2\\bin\\win_x64\\eurotrucks2.exe"
expect "$llog" "DLL:  "
expect "$llog" "ETS2 gestart (pid "
expect "$llog" "Injectie gelukt, game hervat"
if cmp -s "$plugin" "$game_dir/plugins/vorlan_telemetry.dll"; then pass "plug-in in bin/win_x64/plugins"
else fail "plug-in not installed in $game_dir/plugins"; fi

# ---- 2. While that game runs: a second start is refused with the message, nothing else starts.
sleep 4
start second
[ "$rc" = 1 ] && pass "second start exit 1" || fail "second start exit $rc"
[ "$box" = "ETS2 draait al. Sluit de game eerst af en probeer het opnieuw." ] && pass "second start: '$box'" ||
  fail "second start box: '$box'"
has "$llog" "ETS2 gestart" && fail "a second game was started" || pass "no second game"

# ---- The first game runs to its end; then its logs are read.
run=game dir="$work/game" clog="$work/game/core.log" tlog="$work/game/telemetry.log"
wineserver_wait 120 || fail "the game did not end within 120 s"
collect_game_logs
for line in "=== Vorlan core geladen ===" "Present-hook geplaatst" "Overlay actief (venster 0x" "Overlay: "; do
  expect "$clog" "$line"
done
expect "$tlog" "Welkom op Launcherproef als #"
if [ -f "$shot" ]; then
  drawn=$(drawn_fraction "$shot")
  echo "    screenshot $(identify -format '%wx%h' "$shot" 2>/dev/null), drawn fraction $drawn"
  awk -v f="$drawn" 'BEGIN { exit !(f > 0.02 && f < 0.9) }' && pass "overlay drawn over the game's picture" ||
    fail "screenshot shows no overlay (drawn fraction $drawn)"
else
  fail "no screenshot from the game"
fi

# ---- 3. A package without the core: its message, and no game.
mv "$pkg/vorlan_core.dll" "$work/core.aside"
start nocore
mv "$work/core.aside" "$pkg/vorlan_core.dll"
[ "$rc" = 1 ] && pass "exit 1" || fail "exit $rc"
[ "$box" = "vorlan_core.dll ontbreekt. Pak het hele Vorlan-pakket opnieuw uit." ] && pass "box: '$box'" ||
  fail "box: '$box'"
expect "$llog" "vorlan_core.dll niet gevonden naast de launcher"
has "$llog" "ETS2 gestart" && fail "a game was started" || pass "no game started"

# ---- 4. The installed plug-in held by a running game of another session (a stand-in under
#         another name keeps it loaded, so it does not count as this session's game): compared
#         byte for byte, the same file and then an older one.
holder="$work/holder/other_session.exe"
mkdir -p "${holder%/*}"
cp "$standin" "$holder"
mkdir -p "$work/holder/Vorlan"
printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nname=Anderesessie\r\n' "$udp" >"$work/holder/Vorlan/config.ini"
hold_plugin() {
  (VORLAN_DOCUMENTS=$(winpath "$work/holder") VORLAN_SHM_SUFFIX="_launcher_e2e_$$_holder" VORLAN_STANDIN_OPTIONS="" \
    timeout 120 "$wine_run" "$holder" --plugin "$(winpath "$game_dir/plugins/vorlan_telemetry.dll")" \
    --duration 40 --fps 10 >"$work/holder/$1.out" 2>&1 &)
  for _ in $(seq 150); do grep -q "configuration truck" "$work/holder/$1.out" 2>/dev/null && break; sleep 0.2; done
}
held_case() {
  local name=$1 line=$2
  hold_plugin "$name"
  start "$name" --duration 3
  [ "$rc" = 0 ] && pass "exit 0" || fail "exit $rc"
  expect "$llog" "$line"
  has "$llog" "Telemetry-plugin geïnstalleerd" && fail "the held plug-in was replaced" || pass "held plug-in left in place"
  expect "$llog" "Injectie gelukt, game hervat"
  wineserver_wait 120 || fail "game and holder did not end"
}
held_case held_same "Plugin is in gebruik door een andere ETS2, maar is al deze versie - doorgaan"
# An older build: the same plug-in with other bytes at its end (still a loadable library).
{ cat "$plugin"; printf 'older build'; } >"$game_dir/plugins/vorlan_telemetry.dll"
held_case held_older \
  "Plugin is in gebruik door een andere ETS2 en is een oudere versie; start met de oude tot die game dicht is"

# ---- 5. The window under Xvfb: splash, the list with the dev server's live status, a failed test
#         and the name rules' message, each saved as a screenshot and checked not to be blank.
run=window
shots="$base/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
display_present || use_xvfb "${VORLAN_XVFB_DISPLAY:-$(tree_display "$base")}"  # the one wine-run uses
display=$DISPLAY
snap() { import -display "$display" -window root "$shots/$1.png" 2>/dev/null; }
# Standard deviation of the grey levels: 0 for a screen of one colour.
spread() { convert "$1" -colorspace Gray -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0; }
not_blank() {
  local f="$shots/$1.png" v
  v=$(spread "$f")
  awk -v v="$v" 'BEGIN { exit !(v > 0.03) }' && pass "$1.png shows a picture (spread $v)" || fail "$1.png is blank (spread $v)"
}
window_docs="$work/window/docs"
mkdir -p "$window_docs/Vorlan"
printf '[Vorlan]\r\nname=Chauffeur\r\ntaal=nl\r\n' >"$window_docs/Vorlan/config.ini"
launcher_window() {  # vorlan.ini text; runs the window in the background
  printf '%s' "$1" >"$pkg/vorlan.ini"
  (VORLAN_DOCUMENTS=$(winpath "$window_docs") VORLAN_STANDIN_OPTIONS="" \
    timeout 120 "$wine_run" "$pkg/vorlan_launcher.exe" >"$work/window/launcher.out" 2>&1 &)
}
launcher_window "$(printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nserver_naam=Dev server\r\nserver2=127.0.0.1:9\r\nserver2_naam=Niemand\r\n' "$udp")"
# The splash shows for about a second: keep the first picture that is not empty.
for i in $(seq 30); do
  snap "burst_$i"
  if awk -v v="$(spread "$shots/burst_$i.png")" 'BEGIN { exit !(v > 0.03) }'; then
    mv "$shots/burst_$i.png" "$shots/splash.png"
    break
  fi
  sleep 0.1
done
rm -f "$shots"/burst_*.png
[ -f "$shots/splash.png" ] && not_blank splash || fail "no picture of the splash"
sleep 8  # the window and its first connection test
snap main_online
not_blank main_online
wine "$reader" name 20 gast >/dev/null 2>&1
sleep 2
snap main_name_rules
not_blank main_name_rules
wineserver_kill
sleep 1
launcher_window "$(printf '[Vorlan]\r\nserver=127.0.0.1:9\r\nserver_naam=Niemand\r\n')"
sleep 20  # splash, window and a test that waits for its deadline (slow on a loaded machine)
snap main_failed_test
not_blank main_failed_test
# Taken too early it would still be the splash.
same=$(compare -metric AE "$shots/splash.png" "$shots/main_failed_test.png" null: 2>&1 | cut -d' ' -f1)
[ "${same:-0}" != 0 ] && pass "main_failed_test.png is the main window" || fail "main_failed_test.png shows the splash"
wineserver_kill
rm -f "$pkg/vorlan.ini"
echo "    screenshots in $shots"

run=summary
echo "---- $failures failed check(s)"
[ "$failures" -gt 100 ] && failures=100
exit "$failures"
