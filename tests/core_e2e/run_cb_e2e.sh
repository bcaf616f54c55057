#!/usr/bin/env bash
# The CB radio in the game: the Windows stand-in game loads the real plug-in and core under wine
# against the real dev server, with a private PulseAudio daemon as the sound card (a silent speaker
# and microphone). A second player, a native program with a radio of its own, joins the server and
# holds its key on the same channel with a tone. The panel is shot while that player talks (its
# name on the lit display, RX on); then the tablet is opened, the CB tile clicked and the
# push-to-talk row clicked: the page is shot while it waits for a key, a key is pressed and becomes
# the binding. The pictures stay in WORK_DIR for a person to look at; the checks read pixels, the
# core's log and the saved config.ini.
#
#   run_cb_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll DEVSERVER CB_TALKER WINE_RUN WORK_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 plugin=$3 devserver=$4 talker=$5 wine_run=$6 work=$7

for tool in "$devserver" "$talker"; do
  [ -x "$tool" ] || { echo "FAIL: no $tool (build the linux preset's vorlan_devserver and cb_talker first)"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/Vorlan"

server_pid="" talker_pid=""
cleanup() {
  for pid in $talker_pid $server_pid; do kill "$pid" 2>/dev/null; done
  for pid in $talker_pid $server_pid; do wait "$pid" 2>/dev/null; done
  stop_pulseaudio
  unplant_fonts
}
trap cleanup EXIT

# The fonts every Windows has: the page's texts are drawn as a player sees them ("…" included).
plant_fonts

# The sound card.
start_pulseaudio "$work/pulse" cb_speaker CB-testluidspreker cb_mic CB-testmicrofoon || exit 1

"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Proefserver" >"$work/devserver.out" 2>&1 &
server_pid=$!
devserver_ports "$work/devserver.out"

# Bert talks on channel 19 (the default) from 2 s on for the rest of the run; the stand-in takes
# a few seconds to boot wine and to load, so he is on the air by the time the panel is shot.
"$talker" "$udp" Bert 19 2 50 55 >"$work/talker.out" 2>&1 &
talker_pid=$!

# The script's seconds count frames from the one in which the tablet is ready ("[tablet] klaar"),
# so that a slow start under wine or a busy machine moves no press away from its screen. From the
# centre (400, 300) to the CB tile, second in the second row, near (345, 315); the page is scrolled
# to its end, and the push-to-talk row is then near (345, 334).

script="0.5:move:0:0"
script+=$(key 6.0 0x0F)                                      # Tab: open (lock screen)
script+=$(click 7.0)                                         # unlock
script+=$(moves 7.6 0.08 9 -6 0)$(moves 8.4 0.08 2 0 6)      # to "CB"
script+=$(click 9.0)
script+=",9.4:wheel:-120,9.5:wheel:-120,9.6:wheel:-120,9.7:wheel:-120,9.8:wheel:-120"  # to the page's end
script+=$(moves 10.0 0.08 5 0 6)                             # to the push-to-talk row
script+=$(click 12.8)$(moves 13.3 0.08 5 0 -6)               # and off it, onto a note: no hover colour
script+=$(key 14.4 0x25)                                     # K becomes the push-to-talk key

# Bert is on the air from 2 s after his start, well before the tablet is ready.
shots=(--screenshot 4.5 "$(winpath "$work/paneel.png")" --screenshot 10.0 "$(winpath "$work/cb_pagina.png")"
  --screenshot 13.8 "$(winpath "$work/toets_wachten.png")" --screenshot 15.6 "$(winpath "$work/toets_gezet.png")")

printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nweb=http://127.0.0.1:%s\r\nname=Cbtester\r\n' "$udp" "$http" \
  >"$work/Vorlan/config.ini"
# The tablet where a player dragged it, 720 x 480 at (40, 60), over the panels: tall enough for the
# CB page's key rows without scrolling. Where it lies over the CB panel it takes the clicks.
printf 'tablet_x=40\r\ntablet_y=60\r\ntablet_breedte=720\r\ntablet_hoogte=480\r\n' >>"$work/Vorlan/config.ini"
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_cb_e2e_$$" \
  timeout 80 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --frame-clock --duration 26 --unload-core-at 30 \
  --script-after-log "$(winpath "$work/Vorlan/logs")" "[tablet] klaar" "${shots[@]}" --send-input "$script" \
  >"$work/standin.out" 2>&1
rc=$?
show_core_log "$work" "$rc"
echo "---- talker:"
sed 's/^/    /' "$work/talker.out"
grep -E 'screenshot|log line|send-input (down|up|keydown)' "$work/standin.out" | sed 's/^/    /'

if [ "$rc" = 0 ]; then
  pass "stand-in exit 0"
elif [ "$rc" = 139 ] && grep -F "[standin]" "$work/standin.out" | tail -n 1 | grep -qF "[standin] plug-in unloaded"; then
  # Wine itself (its sound driver's side) sometimes crashes while the process ends with wave
  # devices still open; the radio leaves them open at unload. Everything of ours has ended by then:
  # the core's last log line and the stand-in's own teardown are both written.
  echo "note stand-in exit 139 after its teardown (wine ending a process with open wave devices)"
else
  fail "stand-in exit $rc"
fi
for line in "[cb] aan: kanaal 19" "[cb] afspelen via" "[cb] server kent CB: kanaal 19, 1 andere(n) op het kanaal" \
  "[cb] ontvangt Bert op kanaal 19" "[cb] wacht op een nieuwe toets voor cb_toets" "[cb] cb_toets = K (0x4B)" \
  "=== Vorlan core ontladen ==="; do
  has "$log" "$line" && pass "log: $line" || fail "log lacks: $line"
done
toets=$(sed -nE 's/^cb_toets=(.*)/\1/p' "$work/Vorlan/config.ini" | tr -d '\r')
[ "$toets" = 0x4B ] && pass "config.ini: cb_toets=0x4B" || fail "config.ini cb_toets '$toets'"

# The panel: 360 x 96 at the top of the 800 x 600 window, centred together with the VDO beside it,
# (50, 12); its display (104, 16) - (262, 80) is lit orange while Bert talks, and the RX light at
# (282, 50) is green.
p="$work/paneel.png"
if [ -f "$p" ]; then
  c=$(colour "$p" 157 57); near "$c" 255 150 40 && pass "panel: lit display ($c)" || fail "panel display $c"
  c=$(colour "$p" 332 62); near "$c" 60 255 70 && pass "panel: RX light on ($c)" || fail "panel RX light $c"
  c=$(colour "$p" 332 38); near "$c" 80 20 20 && pass "panel: TX light off ($c)" || fail "panel TX light $c"
  c=$(colour "$p" 100 300); near "$c" 32 80 128 && pass "panel: game picture beside it ($c)" || fail "game picture $c"
  # The status row holds dark text on the orange: the talker's name.
  dark=$(convert "$p" -crop 140x14+162+73 -fx 'r<0.4 ? 1 : 0' -format '%[fx:mean*w*h]' info: 2>/dev/null)
  awk -v d="${dark:-0}" 'BEGIN { exit !(d > 25) }' && pass "panel: a status text ($dark dark pixels)" ||
    fail "panel: no status text ($dark)"
else
  fail "no screenshot paneel.png"
fi
# The page while it waits for a key: the push-to-talk button, (220, 325) - (520, 343) on the page
# scrolled to its end,
# in the capture orange (0.85, 0.5, 0.1); once the key is set it shows the key's name in blue again.
orange_pixels() {
  convert "$1" -crop 300x18+220+325 -fuzz 8% -fill white -opaque 'rgb(217,128,26)' -fill black +opaque white \
    -format '%[fx:mean*w*h]' info: 2>/dev/null
}
w="$work/toets_wachten.png" g="$work/toets_gezet.png"
if [ -f "$w" ] && [ -f "$g" ]; then
  n=$(orange_pixels "$w")
  awk -v n="${n:-0}" 'BEGIN { exit !(n > 2500) }' && pass "page: the row waits for a key in orange ($n pixels)" ||
    fail "page: no orange capture button ($n)"
  n=$(orange_pixels "$g")
  awk -v n="${n:-0}" 'BEGIN { exit !(n < 200) }' && pass "page: the orange is gone once the key is set ($n)" ||
    fail "page: still orange after the key ($n)"
else
  fail "no screenshots toets_wachten.png and toets_gezet.png"
fi
echo "CB end-to-end: $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
