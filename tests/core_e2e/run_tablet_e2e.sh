#!/usr/bin/env bash
# The tablet in the game as the player uses it, with a second player on the same server: the
# Windows stand-in game loads the real plug-in and core under wine against the real dev server; the
# other player is the native stand-in with the native plug-in, at whose keyboard
# tablet_other_player reads and answers the chat and, as the server's admin, kicks our player at
# the end. The tablet is opened with its key, unlocked and driven with the mouse through the
# players, chat and settings pages, a chat line is typed and sent, Escape and the tablet key close
# it. Screenshots of every screen are kept in WORK_DIR for a person to look at; the checks read the
# core's log, both stand-ins' output, the dev server's output and texts, and the pictures.
#
# FONTS "fonts" plants free fonts in the wine prefix's Fonts folder under the names the tablet
# looks for (and takes them away again afterwards); "nofonts" runs without them (the fallback).
#
#   run_tablet_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll DEVSERVER WINE_RUN WORK_DIR
#                     NATIVE_STANDIN NATIVE_PLUGIN OTHER_PLAYER FONTS
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 plugin=$3 devserver=$4 wine_run=$5 work=$6
native_standin=$7 native_plugin=$8 other_player=$9 fonts=${10}

for f in "$devserver" "$native_standin" "$other_player"; do
  if [ ! -x "$f" ]; then
    echo "FAIL: no $f (build the linux preset's vorlan_devserver, vorlan_standin, vorlan_telemetry and tablet_other_player first)"
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work/Vorlan" "$work/other/Vorlan"

# The fonts go where the tablet looks (vorlan_lib.sh).
unplant_fonts
[ "$fonts" = fonts ] && plant_fonts

# The other player's key, made the server's admin.
other_key=0123456789abcdef0123456789abcdef
"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Proefserver" --admin "$other_key" --kick-minutes 1 \
  >"$work/devserver.out" 2>&1 &
server_pid=$!
other_pid="" talker_pid=""
cleanup() {
  for p in $talker_pid $other_pid $server_pid; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  unplant_fonts
}
trap cleanup EXIT
devserver_ports "$work/devserver.out"

# The other player drives the loop with a job for the whole run; it answers "hallo" and kicks the
# writer 9 s later (after the settings page, with the tablet closed).
printf '[Vorlan]\nserver=127.0.0.1:%s\nname=Dirk\nsleutel=%s\n' "$udp" "$other_key" >"$work/other/Vorlan/config.ini"
other_suffix="_tablet_e2e_$$_other"
VORLAN_DOCUMENTS="$work/other" VORLAN_SHM_SUFFIX="$other_suffix" timeout 100 "$native_standin" \
  --plugin "$native_plugin" --route loop --duration 90 --fps 30 >"$work/other/standin.out" 2>&1 &
other_pid=$!
VORLAN_SHM_SUFFIX="$other_suffix" timeout 100 "$other_player" hallo "hoi terug van Dirk" 9000 95 \
  >"$work/other/talker.out" 2>&1 &
talker_pid=$!

# The script's seconds count game frames (30 a second), from the frame in which the core logs that
# its tablet is ready: on a busy machine every step waits for its frames instead of falling between
# two of them, and no guessed warm-up is needed. Wall time only runs ahead of them (the chat's
# round trip and the kick have at least as long as planned).
# The tablet's cursor starts at the centre of the 800 x 600 window (400, 300); the tablet is
# 672 x 420 at (64, 174), below the CB panel and the VDO, with tiles of 41 px: "Spelers" near
# (361, 297), "Chat" near (282, 394), "Instellingen" near (361, 491). Each opening puts the
# tablet's cursor back at the centre, but not the system's: the moves of a page are undone while
# it is open, so that the system's cursor never leaves the window (a click outside it would take
# the game's focus away). Moves of 6 counts are not accelerated, and the tablet counts each once
# although the stand-in reads the mouse through both the state and the buffer.

script="0.5:move:0:0"
script+=$(key 1.2 0x0F)                                   # Tab: open (lock screen)
script+=$(click 2.6)                                      # unlock
script+=$(moves 3.6 0.08 7 -6 0)                          # to "Spelers"
script+=$(click 5.2)$(moves 5.6 0.08 7 6 0)               # back
script+=$(key 7.0 0x0F)$(key 7.5 0x0F)                    # close and open again: lock screen
script+=$(click 8.1)
script+=$(moves 8.5 0.08 16 -6 6)$(moves 9.9 0.08 4 -6 0)  # to "Chat"
script+=$(click 11.2)
script+=$(key 12.0 0x23)$(key 12.3 0x1E)$(key 12.6 0x26)$(key 12.9 0x26)$(key 13.2 0x18)  # "hallo"
script+=$(key 13.6 0x1C)                                  # Enter; Dirk answers
script+=$(moves 13.7 0.08 16 6 -6)$(moves 15.0 0.08 4 6 0)  # back
script+=$(key 15.8 0x01)                                  # Escape: closed
script+=$(key 17.0 0x0F)$(click 17.6)                     # open again and unlock
script+=$(moves 17.95 0.08 7 -6 6)$(moves 18.55 0.08 25 0 6) # to "Instellingen"
script+=$(click 20.7)
script+=$(key 21.6 0x0F)                                  # the tablet key closes it
script+=$(key 22.2 0x30)                                  # B: the game has the keyboard again
# Dirk kicks us about 9 s after he read "hallo" (at about 13.7 s).

shots=()
for s in "1.0 welkom" "2.2 vergrendeld" "3.4 start" "6.7 spelers" "15.4 chat" "16.4 dicht" "21.2 instellingen" \
  "25.0 gekickt"; do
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
# The CB panel and the tachograph's VDO are on, as a player has them: the notices and the tablet
# must stay readable beside them.
printf 'cb=1\r\ncb_in_beeld=1\r\nvdo=1\r\n' >>"$work/Vorlan/config.ini"
# What the server tells the tablets while both players drive (read halfway through the run).
(sleep 20; python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
  "http://127.0.0.1:$http/tablet.txt" >"$work/tablet.txt" 2>&1) &
fetch_pid=$!
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_tablet_e2e_$$" \
  timeout 90 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --frame-clock --duration 31 \
  --script-after-log "$(winpath "$work/Vorlan/logs")" "[tablet] klaar" "${shots[@]}" --send-input "$script" \
  >"$work/standin.out" 2>&1
rc=$?
wait $fetch_pid
show_core_log "$work" "$rc"
echo "---- stand-in (screenshots, what the game saw, sent input):"
grep -E 'screenshot|via|log line|send-input (down|up|keydown 0x0F|keydown 0x01|keydown 0x1C|keydown 0x30)' "$work/standin.out" |
  sed 's/^/    /'
echo "---- the other player:"
sed 's/^/    /' "$work/other/talker.out"
echo "---- dev server:"
sed 's/^/    /' "$work/devserver.out"

[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
for line in "[tablet] lettertype voor " "[tablet] klaar, toets 9, naam Tablettester" \
  "[chat] gedeeld geheugen van de plugin gevonden" "[chat] toegang 1: Proefserver" \
  "[plaatje] breed.png geladen (2560x500)" "[plaatje] kan kapot.jpg niet lezen" "[chat] toegang 3: "; do
  has "$log" "$line" && pass "log: $line" || fail "log lacks: $line"
done
if [ "$fonts" = fonts ]; then
  has "$log" "[tablet] geen segoeui.ttf" && fail "the planted fonts were not found" || pass "the planted fonts were used"
else
  has "$log" "[tablet] geen segoeui.ttf" && pass "without fonts the built-in one is used" ||
    fail "no fallback line without fonts"
fi
n_open=$(count "$log" "[tablet] open") n_closed=$(count "$log" "[tablet] dicht")
[ "$n_open" = 3 ] && [ "$n_closed" = 3 ] && pass "opened three times and closed three times (Tab, Tab, Escape, Tab)" ||
  fail "opened $n_open and closed $n_closed times (expected 3 and 3)"

# Two players: the other one is on the tablet's players list with its job; the chat line goes
# round (ours reaches Dirk, his answer reaches us); Dirk's kick reaches us.
grep -q Dirk "$work/tablet.txt" 2>/dev/null && pass "the server lists Dirk for the tablets" ||
  fail "Dirk missing from tablet.txt: $(head -c 400 "$work/tablet.txt" 2>/dev/null)"
has "$work/devserver.out" "Tablettester: hallo" && pass "the typed chat line reached the server" ||
  fail "the dev server never saw the chat line"
has "$work/other/talker.out" "Tablettester: hallo" && pass "the other player read the line" ||
  fail "the other player never read the line"
has "$work/devserver.out" "Dirk: hoi terug van Dirk" && pass "the answer reached the server" || fail "no answer"
has "$work/devserver.out" "Tablettester gekickt door" && pass "the other player kicked us" || fail "no kick"

# The game's input while the tablet is open: no typed key, no Escape, no tablet key, no mouse
# press or move reaches it on any of its three paths, nor a character made of those keys; the
# presses that open and close the tablet (Tab, Escape) reach the live key state before the game's
# next read, and still never reach the game. After the tablet closed the keyboard is the game's
# again.
out="$work/standin.out"
has "$out" "log line seen at" && pass "the script started on the tablet's ready line" ||
  fail "the script never started: $(grep -F 'log line' "$out")"
for k in 0x0F 0x23 0x1E 0x26 0x18 0x1C 0x01; do
  paths=$(grep -E "key $k down via" "$out" | sed -E 's/.*via //' | sort -u | tr '\n' ' ')
  [ -z "$paths" ] && pass "key $k never reached the game" || fail "key $k reached the game via $paths"
done
grep -qE 'mouse [0-9] down|mouse move|mouse wheel' "$out" &&
  fail "the mouse reached the game while the tablet had it" || pass "no mouse press or move reached the game"
chars=$(grep -E 'char 0x[0-9A-F]+ via window' "$out" | grep -vF 'char 0x62 ' | sed -E 's/.*char (0x[0-9A-F]+).*/\1/' |
  sort -u | tr '\n' ' ')
[ -z "$chars" ] && pass "no character of the tablet's keys reached the game" || fail "characters reached the game: $chars"
has "$out" "key 0x30 down via" && pass "B after the tablet closed reached the game" || fail "B after closing lost"
has "$out" "char 0x62 via window" && pass "and its character too" || fail "the character of B was lost"

# The picture of a screen differs from the plain game picture where the tablet or a notice is drawn.
for s in welkom vergrendeld start spelers chat dicht instellingen gekickt; do
  f="$work/$s.png"
  if [ ! -f "$f" ]; then fail "no screenshot $s"; continue; fi
  d=$(drawn_fraction "$f")
  echo "    $s.png: drawn fraction $d"
  case $s in
    vergrendeld | start | spelers | chat | instellingen)
      awk -v f="$d" 'BEGIN { exit !(f > 0.5) }' && pass "$s: the tablet covers the picture" ||
        fail "$s: no tablet in the picture (drawn fraction $d)" ;;
    welkom | dicht | gekickt)
      awk -v f="$d" 'BEGIN { exit !(f > 0.005 && f < 0.4) }' && pass "$s: a notice over the game, no tablet" ||
        fail "$s: drawn fraction $d" ;;
  esac
done
# The pages' panel is the tablet's dark blue, 7 % of the background showing through (in its right
# margin, where nothing is written); the chat history holds light text (the two lines) in its first
# rows.
rgb_at() { convert "$1" -format "%[fx:round(255*p{$2,$3}.r)] %[fx:round(255*p{$2,$3}.g)] %[fx:round(255*p{$2,$3}.b)]" info: 2>/dev/null; }
for s in spelers chat instellingen; do
  [ -f "$work/$s.png" ] || continue
  set -- $(rgb_at "$work/$s.png" 724 480)
  if [ $# = 3 ] && [ "$1" -le 40 ] && [ "$2" -le 45 ] && [ "$3" -ge 20 ] && [ "$3" -le 60 ]; then
    pass "$s: the panel's dark blue at (724, 480): $*"
  else
    fail "$s: panel colour at (724, 480) is $*"
  fi
done
if [ -f "$work/chat.png" ]; then
  light=$(convert "$work/chat.png" -crop 290x60+90+290 +repage -colorspace Gray -threshold 55% -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
  [ "${light:-0}" -gt 150 ] && pass "chat: $light light text pixels in the history" || fail "chat: history without text ($light)"
fi
# The home screen shows the green-yellow picture; the lock screen keeps the built-in blue and orange.
green_at() { convert "$1" -format "%[fx:p{$2,$3}.g > 0.45 && p{$2,$3}.b < 0.35]" info: 2>/dev/null; }
[ "$(green_at "$work/start.png" 700 480)" = 1 ] && pass "home screen shows its own picture" ||
  fail "home screen without its picture"
[ "$(green_at "$work/vergrendeld.png" 700 480)" = 0 ] && pass "lock screen keeps the built-in background" ||
  fail "lock screen background unexpected"
# The notices are read where they are drawn, below the CB panel and the VDO (12 px from the top, the
# VDO 156 px tall, 6 px apart): the title's own colour (welcome green, kicked red) and the white
# body text inside the notice's place, centred at the top, where no panel lies over them.
notice_pixels() {  # FILE FX -> how many pixels of the notices' place match FX
  convert "$1" -crop 600x70+100+174 +repage -fx "$2" -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
for s in "welkom g>0.7&&r<0.6&&b<0.6" "gekickt r>0.8&&g<0.55&&b<0.55"; do
  set -- $s
  [ -f "$work/$1.png" ] || continue
  title=$(notice_pixels "$work/$1.png" "$2") body=$(notice_pixels "$work/$1.png" 'r>0.85&&g>0.85&&b>0.85')
  [ "${title:-0}" -gt 40 ] && [ "${body:-0}" -gt 60 ] &&
    pass "$1: the notice's title ($title pixels) and text ($body) in its place, uncovered" ||
    fail "$1: the notice cannot be read in its place: title $title, text $body pixels"
done
# The notices differ: welcome (green), kicked (red).
red_notice=$(convert "$work/gekickt.png" -fx 'r > 0.6 && g < 0.45 && b < 0.45' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
[ "${red_notice:-0}" -gt 50 ] && pass "gekickt: a red notice ($red_notice pixels)" || fail "gekickt: no red notice ($red_notice)"
# The lock screen and the home screen are different pictures; so are the pages.
for pair in "vergrendeld start" "spelers chat" "chat instellingen" "welkom gekickt"; do
  set -- $pair
  if [ -f "$work/$1.png" ] && [ -f "$work/$2.png" ]; then
    diff=$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1)
    [ "${diff%.*}" -gt 1000 ] 2>/dev/null && pass "$1 and $2 differ ($diff pixels)" || fail "$1 and $2 look the same ($diff)"
  fi
done
echo "tablet end-to-end ($fonts): $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
