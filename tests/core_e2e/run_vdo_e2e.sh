#!/usr/bin/env bash
# The tachograph in the game: the Windows stand-in game loads the real plug-in and core under wine;
# the card in tacho.ini starts 5 minutes before the "PAUZE OVER 15 MIN" warning, and the stand-in's
# game clock runs a game minute per second of driving, so the warning comes within the run. The VDO
# panel is shot while driving with the warning, then the tablet is opened, unlocked and its VDO tile
# clicked. The pictures stay in WORK_DIR for a person to look at; the checks read pixels and the
# core's log.
#
#   run_vdo_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll WINE_RUN WORK_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 plugin=$3 wine_run=$4 work=$5

rm -rf "$work"
mkdir -p "$work/Vorlan"

# From the centre (400, 300) to the VDO tile, third in the second row, near (439, 400): the tablet
# is 672 x 420 at the bottom of the 800 x 600 window, as close below the VDO as it fits.

script="1.0:move:0:0"
script+=$(key 10.0 0x0F)                                  # Tab: open (lock screen)
script+=$(click 11.6)                                     # unlock
script+=$(moves 12.2 0.08 7 6 0)$(moves 13.0 0.08 16 0 6) # to "VDO"
script+=$(click 14.5)

shots=(--screenshot 9.0 "$(winpath "$work/paneel.png")" --screenshot 15.5 "$(winpath "$work/vdo_pagina.png")")

# rij 250: 4:15 (the warning) after 5 game minutes of driving. No laatste: the first update stamps
# the card at the stand-in's game time, so the clock cannot seem to run backwards.
printf '[tacho]\r\necht=0\r\nlaatste=-1\r\nrij=250\r\npauze=0\r\ndeel15=0\r\ndag=300\r\nweek=1200\r\n' \
  >"$work/Vorlan/tacho.ini"
printf 'vorigeweek=2400\r\nverlengd=1\r\n' >>"$work/Vorlan/tacho.ini"
printf '[Vorlan]\r\nname=Vdotester\r\nvdo_piep=0\r\n' >"$work/Vorlan/config.ini"
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_vdo_e2e_$$" \
  timeout 80 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --duration 17 "${shots[@]}" --send-input "$script" >"$work/standin.out" 2>&1
rc=$?
log="$work/core.log"
cat "$work"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$log"
echo "---- exit $rc; core log:"
sed 's/^/    /' "$log"
grep -E 'screenshot|send-input (down|up|keydown 0x0F)' "$work/standin.out" | sed 's/^/    /'

[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
has "$log" "[tacho] speltijd, rij 250, dag 300, week 1200 min" && pass "card loaded from tacho.ini" ||
  fail "log lacks the loaded card"
n_open=$(grep -cF "[tablet] open" "$log")
[ "$n_open" = 1 ] && pass "tablet opened once" || fail "tablet opened $n_open times"
# The first counted update stamps the card with the stand-in's game time (08:00) and saves it.
laatste=$(sed -nE 's/^laatste=([0-9]+).*/\1/p' "$work/Vorlan/tacho.ini" | tr -d '\r')
[ "$laatste" = 480 ] && pass "tacho.ini stamped at 08:00 game time" || fail "tacho.ini laatste '$laatste'"

# The panel: 330 wide right of the CB panel's place, the pair centred in the 800-pixel window
# (420, 12); its status light at (616, 27) is orange with a level-1 warning; the display's green
# shows right of the texts.
p="$work/paneel.png"
if [ -f "$p" ]; then
  c=$(colour "$p" 616 27); near "$c" 255 160 30 && pass "panel: orange status light ($c)" || fail "panel light $c"
  c=$(colour "$p" 736 60); near "$c" 120 200 110 && pass "panel: green display ($c)" || fail "panel display $c"
  c=$(colour "$p" 100 300); near "$c" 32 80 128 && pass "panel: game picture beside it ($c)" || fail "game picture $c"
  # The warning row: dark text pixels on the display's green below the counter rows.
  dark=$(convert "$p" -crop 290x16+436+150 -fx 'r<0.2 && g<0.3 ? 1 : 0' -format '%[fx:mean*w*h]' info: 2>/dev/null)
  awk -v d="${dark:-0}" 'BEGIN { exit !(d > 40) }' && pass "panel: a warning row ($dark dark pixels)" ||
    fail "panel: no text in the warning row ($dark)"
else
  fail "no screenshot paneel.png"
fi
t="$work/vdo_pagina.png"
if [ -f "$t" ]; then
  d=$(drawn_fraction "$t")
  awk -v f="$d" 'BEGIN { exit !(f > 0.5) }' && pass "VDO page: the tablet covers the picture ($d)" ||
    fail "VDO page: drawn fraction $d"
  [ -f "$p" ] && diff=$(compare -metric AE "$p" "$t" null: 2>&1 | cut -d' ' -f1)
  [ "${diff%.*}" -gt 1000 ] 2>/dev/null && pass "the page differs from the panel picture" || fail "same pictures ($diff)"
else
  fail "no screenshot vdo_pagina.png"
fi
echo "VDO end-to-end: $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
