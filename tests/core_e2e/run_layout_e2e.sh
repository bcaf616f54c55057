#!/usr/bin/env bash
# Everything over the game at once, at a player's display size: the Windows stand-in game with the
# real plug-in and core under wine, against the real dev server, with a second player (the native
# stand-in) who says a line as soon as he is in, so that the welcome notice, the chat pop-up, the
# CB panel and the VDO are all on the screen; then the tablet is opened beside the panels. The
# checks look for each one's own pixels in its own default place: the notice's title and text, the
# chat line's sender, the radio's lit display, the VDO's green display, the tablet's status bar and
# close button. The pictures stay in WORK_DIR for a person to look at.
#
# The window is larger than the test displays' usual screen, so the run has an X display of its
# own with a screen large enough (started for the run and stopped after it), and a wine prefix of
# its own beside WORK_DIR (booted once, kept): wine keeps the screen size of the display its
# prefix's first program saw for as long as the prefix's server runs.
#
#   run_layout_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll DEVSERVER WINE_RUN WORK_DIR
#                     NATIVE_STANDIN NATIVE_PLUGIN OTHER_PLAYER WIDTHxHEIGHT
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 plugin=$3 devserver=$4 wine_run=$5 work=$6
native_standin=$7 native_plugin=$8 other_player=$9 size=${10}
W=${size%x*} H=${size#*x}

for f in "$devserver" "$native_standin" "$other_player"; do
  if [ ! -x "$f" ]; then
    echo "FAIL: no $f (build the linux preset's vorlan_devserver, vorlan_standin, vorlan_telemetry and tablet_other_player first)"
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work/Vorlan" "$work/other/Vorlan"

use_wine_prefix "$(dirname "$work")/layout_wine"
mkdir -p "$VORLAN_WINE_BINDIR"
wineserver_wait 60 || wineserver_kill

# A display of the run's own, numbered from the work folder so that runs of other trees and sizes
# never share it.
display=$((1000 + $(printf '%s' "$work" | cksum | cut -d' ' -f1) % 500))
rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display" 2>/dev/null
(setsid Xvfb ":$display" -screen 0 "$((W + 64))x$((H + 96))x24" -nolisten tcp >/dev/null 2>&1 &)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Proefserver" >"$work/devserver.out" 2>&1 &
server_pid=$!
other_pid="" talker_pid="" other_suffix="_layout_e2e_$$_other"
cleanup() {
  for p in $talker_pid $other_pid $server_pid; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  # The native plug-in's blocks outlive it as files; they were named for this run only.
  rm -f /dev/shm/Vorlan*"$other_suffix"
  wineserver_wait 20 || wineserver_kill
  stop_xvfb "$display"
}
trap cleanup EXIT
devserver_ports "$work/devserver.out"

printf '[Vorlan]\nserver=127.0.0.1:%s\nname=Dirk\n' "$udp" >"$work/other/Vorlan/config.ini"
VORLAN_DOCUMENTS="$work/other" VORLAN_SHM_SUFFIX="$other_suffix" timeout 70 "$native_standin" \
  --plugin "$native_plugin" --route loop --duration 60 --fps 30 >"$work/other/standin.out" 2>&1 &
other_pid=$!

printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nweb=http://127.0.0.1:%s\r\nname=Indeling\r\n' "$udp" "$http" \
  >"$work/Vorlan/config.ini"
printf 'cb=1\r\ncb_in_beeld=1\r\nvdo=1\r\ntablet_vergrendel=0\r\n' >>"$work/Vorlan/config.ini"

# Dirk speaks as soon as our core is ready: his line is fresh (a pop-up for 12 s) while the welcome
# (10 s) still shows. The script counts game frames from the core's ready line.
(
  for _ in $(seq 300); do
    cat "$work"/Vorlan/logs/core_*.log 2>/dev/null | grep -qF "[tablet] klaar" && break
    sleep 0.1
  done
  VORLAN_SHM_SUFFIX="$other_suffix" exec timeout 40 "$other_player" "" "Hoi, ik rij vlak achter je" 0 30
) >"$work/other/talker.out" 2>&1 &
talker_pid=$!

script="0.5:move:0:0"$(key 6.0 0x0F)  # Tab: the tablet opens on its home screen
shots=(--screenshot 4.5 "$(winpath "$work/alles_$size.png")" --screenshot 7.5 "$(winpath "$work/tablet_$size.png")")
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_layout_e2e_$$" \
  timeout 70 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --size "$size" --fps 30 --load-wait 3 --frame-clock --duration 12 \
  --script-after-log "$(winpath "$work/Vorlan/logs")" "[tablet] klaar" "${shots[@]}" --send-input "$script" \
  >"$work/standin.out" 2>&1
rc=$?
show_core_log "$work" "$rc"
echo "---- stand-in:"
grep -E 'window|screenshot|log line' "$work/standin.out" | sed 's/^/    /'
echo "---- the other player:"
sed 's/^/    /' "$work/other/talker.out"

[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
has "$work/standin.out" "window 0x" && grep -qE "window 0x[0-9A-Fa-f]+ ${W}x${H}," "$work/standin.out" &&
  pass "the game window is ${W} x ${H}" || fail "the game window is not ${W} x ${H}"
has "$log" "[chat] toegang 1: Proefserver" && pass "welcomed" || fail "no welcome"
has "$work/devserver.out" "Dirk: Hoi, ik rij vlak achter je" && pass "Dirk's line reached the server" ||
  fail "Dirk's line never reached the server"

# The default places at this size (the layout's rule, core/ui/hud_layout.cpp): the panels 12 px from
# the top, both at 100 % (grown with displays taller than 1080 px), the CB panel centred with the
# VDO right of it; the notices 6 px below them, centred; the chat pop-up's bottom-left corner 20 px
# from the left, 160 px above the bottom edge, or lower where the column above would reach it; the
# tablet below the panels.
places=$(awk -v W="$W" -v H="$H" 'function round(v) { return int(v + 0.5) } BEGIN {
  s = H / 1080; if (s < 1) s = 1
  cbw = 360 * s; cbh = 96 * s; vw = 330 * s; vh = 156 * s; gap = 10 * s
  cbx = round((W - cbw) / 2); vx = round(W / 2 + cbw / 2 + gap)
  if (vx + vw > W) { cbx = round((W - cbw - gap - vw) / 2); vx = round(cbx + cbw + gap) }
  bottom = 12 + (cbh > vh ? cbh : vh); top = bottom + 6
  above = top + 160 + 6 + 130 * s + 6; cb = H - 160; if (above + 120 > cb) cb = above + 120; if (cb > H - 6) cb = H - 6
  th = 0.8 * H; if (th > 860) th = 860; if (top + th > H - 6) th = H - 6 - top; if (th < 420) th = 420
  tw = 1.6 * th; if (tw > 0.9 * W) tw = 0.9 * W
  ty = round((H - th) / 2); if (ty < top) ty = top
  printf "%d %d %d %d %d %d %d %d %d %d", cbx, vx, round(s * 100), top, round(cb), round((W - tw) / 2), ty, round(tw), round(th), bottom
}')
set -- $places
cb_x=$1 vdo_x=$2 pct=$3 notice_top=$4 chat_bottom=$5 tab_x=$6 tab_y=$7 tab_w=$8 tab_h=$9 panels_bottom=${10}
echo "    places: CB x $cb_x, VDO x $vdo_x, panels to $panels_bottom, notices from $notice_top," \
  "chat to $chat_bottom, tablet $tab_w x $tab_h at ($tab_x, $tab_y)"
px() { awk -v v="$1" -v p="$pct" 'BEGIN { printf "%d", v * p / 100 }'; }  # base units to pixels
count_in() {  # FILE WxH+X+Y FX
  convert "$1" -crop "$2" +repage -fx "$3" -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}

a="$work/alles_$size.png"
if [ -f "$a" ]; then
  # The radio's display (104,16)-(262,80) orange; the VDO's display green right of its texts.
  c=$(colour "$a" $((cb_x + $(px 180))) $((12 + $(px 30)))); near "$c" 170 100 30 || near "$c" 255 150 40 &&
    pass "all: the radio's display at its place ($c)" || fail "all: no radio display at its place ($c)"
  c=$(colour "$a" $((vdo_x + $(px 300))) $((12 + $(px 60)))); near "$c" 120 200 110 &&
    pass "all: the VDO's display at its place ($c)" || fail "all: no VDO display at its place ($c)"
  n=$(count_in "$a" 600x30+$((W / 2 - 300))+$((notice_top + 2)) 'g>0.7&&r<0.6&&b<0.6')
  t=$(count_in "$a" 600x50+$((W / 2 - 300))+$((notice_top + 2)) 'r>0.85&&g>0.85&&b>0.85')
  [ "${n:-0}" -gt 40 ] && [ "${t:-0}" -gt 60 ] && pass "all: the welcome's title ($n) and text ($t) in its place" ||
    fail "all: the welcome cannot be read in its place (title $n, text $t)"
  n=$(count_in "$a" 400x60+20+$((chat_bottom - 60)) 'b>0.85&&g>0.6&&r<0.7&&r>0.4')
  t=$(count_in "$a" 400x60+20+$((chat_bottom - 60)) 'r>0.85&&g>0.85&&b>0.85')
  [ "${n:-0}" -gt 15 ] && [ "${t:-0}" -gt 40 ] && pass "all: Dirk's line in the chat pop-up's place ($n, $t)" ||
    fail "all: no chat pop-up in its place (sender $n, text $t)"
  # Nothing drawn between the panels and the notices' column edge to edge: the notice starts below.
  n=$(count_in "$a" $((W))x1+0+$((panels_bottom + 2)) 'abs(r-0.1255)>0.03||abs(g-0.3137)>0.03||abs(b-0.502)>0.03')
  [ "${n:-1}" = 0 ] && pass "all: a clear line between the panels and the notices" ||
    fail "all: something drawn between the panels and the notices ($n pixels)"
else
  fail "no screenshot alles_$size.png"
fi
t="$work/tablet_$size.png"
if [ -f "$t" ]; then
  # The status bar (30 px, dark) and the close button's white X at its top right; the panels beside
  # it still show, uncovered.
  c=$(colour "$t" $((tab_x + tab_w / 4)) $((tab_y + 15))); set -- ${c//,/ }
  [ "${1:-255}" -lt 60 ] && [ "${2:-255}" -lt 80 ] && pass "tablet: its status bar at its place ($c)" ||
    fail "tablet: no status bar at ($((tab_x + tab_w / 4)), $((tab_y + 15))): $c"
  n=$(count_in "$t" 30x24+$((tab_x + tab_w - 36))+$((tab_y + 3)) 'r>0.8&&g>0.8&&b>0.8')
  [ "${n:-0}" -gt 8 ] && pass "tablet: its close button shows ($n white pixels)" || fail "tablet: no close button ($n)"
  c=$(colour "$t" $((vdo_x + $(px 300))) $((12 + $(px 60)))); near "$c" 120 200 110 &&
    pass "tablet: the VDO beside it ($c)" || fail "tablet: the VDO's display covered ($c)"
  c=$(colour "$t" $((cb_x + $(px 180))) $((12 + $(px 30)))); near "$c" 170 100 30 || near "$c" 255 150 40 &&
    pass "tablet: the radio beside it ($c)" || fail "tablet: the radio's display covered ($c)"
else
  fail "no screenshot tablet_$size.png"
fi
echo "layout end-to-end ($size): $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
