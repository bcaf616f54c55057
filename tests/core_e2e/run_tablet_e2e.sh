#!/usr/bin/env bash
# The tablet in the game as the player uses it: the Windows stand-in game loads the real plug-in and
# core under wine against the real dev server; the tablet is opened with its key, unlocked and
# driven with the mouse to the players and chat pages, a chat line is typed and sent, and Escape
# closes it. Screenshots of every screen are kept in WORK_DIR for a person to look at; the checks
# read the core's log, the stand-in's output, the dev server's output and the pictures.
#
#   run_tablet_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll DEVSERVER WINE_RUN WORK_DIR
set -u
standin=$1 core=$2 plugin=$3 devserver=$4 wine_run=$5 work=$6

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }

if [ ! -x "$devserver" ]; then
  echo "FAIL: no dev server at $devserver (build the linux preset's vorlan_devserver first)"
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/Vorlan"
winpath() { echo "Z:${1//\//\\}"; }

"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Proefserver" >"$work/devserver.out" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null' EXIT
udp="" http=""
for _ in $(seq 100); do
  udp=$(sed -nE 's/.*poorten udp=([0-9]+) http=.*/\1/p' "$work/devserver.out" | head -n1)
  http=$(sed -nE 's/.*poorten udp=[0-9]+ http=([0-9]+).*/\1/p' "$work/devserver.out" | head -n1)
  [ -n "$udp" ] && break
  sleep 0.1
done
[ -n "$udp" ] || { echo "FAIL: the dev server did not start"; cat "$work/devserver.out"; exit 1; }

# The tablet's cursor starts at the centre of the 800 x 600 window (400, 300); the tablet is
# 720 x 480 at (40, 60) with tiles of 58 px: "Spelers" near (345, 201), "Chat" near (234, 315).
# The stand-in reads the mouse through both the state and the buffer, and the capture adds both,
# so every small, unaccelerated move of N counts arrives twice: the scripts send half the way.
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
moves() {  # moves START STEP COUNT DX DY -> script items
  local t=$1 step=$2 n=$3 dx=$4 dy=$5 i
  for ((i = 0; i < n; i++)); do
    printf ',%s:move:%s:%s' "$(add "$t" "$(awk -v i="$i" -v s="$step" 'BEGIN { print i * s }')")" "$dx" "$dy"
  done
}
key() { printf ',%s:keydown:%s,%s:keyup:%s' "$1" "$2" "$(add "$1" 0.15)" "$2"; }
click() { printf ',%s:down:0,%s:up:0' "$1" "$(add "$1" 0.2)"; }

script="1.0:move:0:0"
script+=$(key 3.0 0x0F)                                   # Tab: open (lock screen)
script+=$(click 4.6)                                      # unlock
script+=$(moves 5.6 0.08 9 -3 -3)$(moves 6.4 0.08 7 0 -3)  # to "Spelers"
script+=$(click 8.0)
script+=$(key 9.5 0x0F)$(key 10.0 0x0F)                   # close and open again: lock screen
script+=$(click 10.6)
script+=$(moves 11.0 0.08 28 -3 0)$(moves 13.3 0.08 2 0 3)  # to "Chat"
script+=$(click 14.1)
script+=$(key 15.0 0x23)$(key 15.3 0x1E)$(key 15.6 0x26)$(key 15.9 0x26)$(key 16.2 0x18)  # "hallo"
script+=$(key 16.6 0x1C)                                  # Enter
script+=$(key 18.2 0x01)                                  # Escape: closed
script+=$(key 19.6 0x0F)$(click 20.2)                     # open again and unlock
script+=$(moves 20.6 0.08 9 -3 3)$(moves 21.4 0.08 12 0 3) # to "Instellingen" near (345, 429)
script+=$(click 22.6)

shots=()
for s in "2.5 welkom" "4.2 vergrendeld" "5.5 start" "9.0 spelers" "17.8 chat" "19.0 dicht" "23.6 instellingen"; do
  set -- $s
  shots+=(--screenshot "$1" "$(winpath "$work/$2.png")")
done

# Backgrounds: a wide picture for the home screen (loaded at 2560 x 500) and a file that is no
# picture for the lock screen (the built-in background stays).
mkdir -p "$work/Vorlan/tablet"
convert -size 5120x1000 gradient:'#10a040-#f0e020' "$work/Vorlan/tablet/breed.png"
echo "geen plaatje" >"$work/Vorlan/tablet/kapot.jpg"
printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nweb=http://127.0.0.1:%s\r\nname=Tablettester\r\n' "$udp" "$http" \
  >"$work/Vorlan/config.ini"
printf 'tablet_plaatje_thuis=breed.png\r\ntablet_plaatje_slot=kapot.jpg\r\n' >>"$work/Vorlan/config.ini"
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_tablet_e2e_$$" \
  timeout 80 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --duration 24 "${shots[@]}" --send-input "$script" >"$work/standin.out" 2>&1
rc=$?
log="$work/core.log"
cat "$work"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$log"
echo "---- exit $rc; core log:"
sed 's/^/    /' "$log"
echo "---- stand-in (screenshots, sent input):"
grep -E 'screenshot|send-input (down|up|keydown 0x0F|keydown 0x01|keydown 0x1C)' "$work/standin.out" | sed 's/^/    /'

[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
has() { grep -qF -- "$2" "$1"; }
count() { grep -cF -- "$2" "$1"; }
for line in "[tablet] lettertype voor " "[tablet] klaar, toets 9, naam Tablettester" \
  "[chat] gedeeld geheugen van de plugin gevonden" "[chat] toegang 1: Proefserver" \
  "[plaatje] breed.png geladen (2560x500)" "[plaatje] kan kapot.jpg niet lezen"; do
  has "$log" "$line" && pass "log: $line" || fail "log lacks: $line"
done
n_open=$(count "$log" "[tablet] open") n_closed=$(count "$log" "[tablet] dicht")
[ "$n_open" = 3 ] && [ "$n_closed" = 2 ] && pass "opened three times and closed twice (Tab, Tab, Escape, Tab)" ||
  fail "opened $n_open and closed $n_closed times (expected 3 and 2)"
has "$work/devserver.out" "hallo" && pass "the typed chat line reached the server" ||
  fail "the dev server never saw the chat line"
# The picture of a screen differs from the plain game picture where the tablet or a notice is drawn.
drawn_fraction() {
  convert "$1" -fill black +opaque '#205080' -fill white -opaque '#205080' -format '%[fx:1-mean]' info: 2>/dev/null
}
for s in welkom vergrendeld start spelers chat dicht instellingen; do
  f="$work/$s.png"
  if [ ! -f "$f" ]; then fail "no screenshot $s"; continue; fi
  d=$(drawn_fraction "$f")
  echo "    $s.png: drawn fraction $d"
  case $s in
    vergrendeld | start | spelers | chat | instellingen)
      awk -v f="$d" 'BEGIN { exit !(f > 0.5) }' && pass "$s: the tablet covers the picture" ||
        fail "$s: no tablet in the picture (drawn fraction $d)" ;;
    welkom | dicht)
      awk -v f="$d" 'BEGIN { exit !(f > 0.005 && f < 0.4) }' && pass "$s: a notice over the game, no tablet" ||
        fail "$s: drawn fraction $d" ;;
  esac
done
# The home screen shows the green-yellow picture; the lock screen keeps the built-in blue and orange.
green_at() { convert "$1" -format "%[fx:p{$2,$3}.g > 0.45 && p{$2,$3}.b < 0.35]" info: 2>/dev/null; }
[ "$(green_at "$work/start.png" 700 480)" = 1 ] && pass "home screen shows its own picture" ||
  fail "home screen without its picture"
[ "$(green_at "$work/vergrendeld.png" 700 480)" = 0 ] && pass "lock screen keeps the built-in background" ||
  fail "lock screen background unexpected"
# The lock screen and the home screen are different pictures; so are the two pages.
for pair in "vergrendeld start" "spelers chat" "chat instellingen"; do
  set -- $pair
  if [ -f "$work/$1.png" ] && [ -f "$work/$2.png" ]; then
    diff=$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1)
    [ "${diff%.*}" -gt 1000 ] 2>/dev/null && pass "$1 and $2 differ ($diff pixels)" || fail "$1 and $2 look the same ($diff)"
  fi
done
echo "tablet end-to-end: $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
