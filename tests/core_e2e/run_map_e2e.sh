#!/usr/bin/env bash
# The map views in the game: the Windows stand-in game loads the real plug-in and core under wine
# against the real dev server, which serves a road map that vorlan_map generated ("europe", about
# 10 MB, around the stand-in's route); a second player (the native stand-in with the native
# plug-in) drives north from the same start. The tablet's map page is opened from its tile, zoomed
# with the wheel and dragged (a screenshot 500 ms after each move, in which the share of the map
# covered by tiles is measured), then the tablet is closed and the game's map key (M) shows the
# driving map while the game goes on, and hides it again. MODE "nomap": the server has no road map;
# the map page shows the driven cells and says so.
#
#   run_map_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll DEVSERVER MAPTOOL WINE_RUN WORK_DIR
#                  NATIVE_STANDIN NATIVE_PLUGIN MODE
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 plugin=$3 devserver=$4 maptool=$5 wine_run=$6 work=$7
native_standin=$8 native_plugin=$9 mode=${10}

for f in "$devserver" "$maptool" "$native_standin"; do
  if [ ! -x "$f" ]; then
    echo "FAIL: no $f (build the linux preset's vorlan_devserver, vorlan_map, vorlan_standin and vorlan_telemetry first)"
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work/Vorlan" "$work/other/Vorlan" "$work/served"
if [ "$mode" = map ]; then
  "$maptool" generate "$work/served/wegen.bin" --seed 11 --size europe >"$work/maptool.out" 2>&1 ||
    { echo "FAIL: vorlan_map generate"; cat "$work/maptool.out"; exit 1; }
fi

# Without a road map the page shows the server's cities and the cells driven so far.
cat >"$work/devserver.json" <<'JSON'
{ "steden": [ { "id": "oost", "naam": "Oosterbroek", "x": -30200.0, "z": 9300.0 },
              { "id": "west", "naam": "Westerveen", "x": -32600.0, "z": 10400.0 },
              { "id": "noord", "naam": "Noordhaven", "x": -31000.0, "z": 7900.0 } ] }
JSON
"$devserver" --config "$work/devserver.json" --bind 127.0.0.1 --udp 0 --http 0 --name "Kaartserver" \
  --dir "$work/served" >"$work/devserver.out" 2>&1 &
server_pid=$!
other_pid=""
cleanup() { for p in $other_pid $server_pid; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
trap cleanup EXIT
devserver_ports "$work/devserver.out"

printf '[Vorlan]\nserver=127.0.0.1:%s\nname=Dirk\n' "$udp" >"$work/other/Vorlan/config.ini"
VORLAN_DOCUMENTS="$work/other" VORLAN_SHM_SUFFIX="_map_e2e_$$_other" timeout 110 "$native_standin" \
  --plugin "$native_plugin" --route straight --duration 100 --fps 30 >"$work/other/standin.out" 2>&1 &
other_pid=$!

# Seconds count game frames (30 a second) from the tablet's ready line. At 800 x 600 the tablet lies
# in its place of the shared layout, 672 x 420 at (64, 174) below the CB panel; the cursor starts at
# (400, 300); the "Kaart" tile is near (438, 297).
script="0.5:move:0:0"
script+=$(key 1.2 0x0F)$(click 2.6)                        # open and unlock
script+=$(moves 3.6 0.08 6 6 0)                            # to "Kaart"
script+=$(click 5.2)
shots=(--screenshot 9.0 "$(winpath "$work/kaart.png")")
moves_at=()
if [ "$mode" = map ]; then
  # Back to the middle of the map, then twelve notches in, one a second.
  script+=$(moves 6.0 0.05 10 -6 12)
  for i in $(seq 0 11); do
    t=$(add 10.0 "$i")
    script+=",$t:wheel:120"
    moves_at+=("$t")
    shots+=(--screenshot "$(add "$t" 0.5)" "$(winpath "$work/zoom_$i.png")")
  done
  # Two drags: left and up, then right.
  script+=",22.5:down:0"$(moves 22.6 0.03 20 -6 -3)",23.4:up:0"
  moves_at+=(23.4)
  shots+=(--screenshot 23.9 "$(winpath "$work/sleep_1.png")")
  script+=",24.5:down:0"$(moves 24.6 0.03 30 6 0)",25.6:up:0"
  moves_at+=(25.6)
  shots+=(--screenshot 26.1 "$(winpath "$work/sleep_2.png")")
  shots+=(--screenshot 27.5 "$(winpath "$work/kaart_dichtbij.png")")
  script+=$(key 28.0 0x0F)                                 # the tablet key closes it
  script+=$(key 29.0 0x32)                                 # M: the driving map
  shots+=(--screenshot 31.0 "$(winpath "$work/rijkaart.png")" --screenshot 33.0 "$(winpath "$work/rijkaart_later.png")")
  script+=$(key 34.0 0x32)                                 # M again: hidden
  shots+=(--screenshot 35.5 "$(winpath "$work/zonder_rijkaart.png")")
  duration=48
else
  # Eight notches in over the middle of the map: the cells driven by both players show.
  script+=$(moves 6.0 0.05 10 -6 12)
  for i in $(seq 0 7); do script+=",$(add 8.0 "$(awk -v i="$i" 'BEGIN { print i * 0.5 }')"):wheel:120"; done
  shots+=(--screenshot 14.0 "$(winpath "$work/kaart_later.png")")
  duration=24
fi

printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nweb=http://127.0.0.1:%s\r\nname=Kaartlezer\r\nvdo=0\r\n' "$udp" "$http" \
  >"$work/Vorlan/config.ini"
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_map_e2e_$$" \
  timeout 110 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --frame-clock --duration "$duration" \
  --script-after-log "$(winpath "$work/Vorlan/logs")" "[tablet] klaar" "${shots[@]}" --send-input "$script" \
  >"$work/standin.out" 2>&1
rc=$?
show_core_log "$work" "$rc"
echo "---- stand-in:"
grep -E 'screenshot|via|log line' "$work/standin.out" | sed 's/^/    /'
echo "---- dev server:"
sed 's/^/    /' "$work/devserver.out" | tail -20

[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
has "$work/standin.out" "log line seen at" && pass "the script started on the tablet's ready line" ||
  fail "the script never started"
has "$log" "[wegen] kaart-thread gestart" && pass "log: the road-map workers started" || fail "no road-map workers"
has "$log" "[rijkaart] kaart onder de kaarttoets aan (geen pauze)" && pass "log: driving map on" || fail "no driving map line"

# The map's own pixels: inside the page's map region (x 88..712, y 292..550 with the tablet in its
# place at 800 x 600), the share that is not the colour of the region where no tile is drawn
# (16, 22, 34).
covered() {
  convert "$1" -crop 616x250+92+296 +repage -fuzz 3% -fill black -opaque 'rgb(16,22,34)' -fill white +opaque black \
    -format '%[fx:mean]' info: 2>/dev/null
}

if [ "$mode" = map ]; then
  has "$log" "[wegen] kaart ophalen bij de server (" && pass "log: the map is fetched" || fail "the map was not fetched"
  has "$log" "[wegen] kaart binnen in " && pass "log: the map arrived" || fail "the map did not arrive"
  [ -f "$work/Vorlan/kaart/wegen.bin" ] && cmp -s "$work/Vorlan/kaart/wegen.bin" "$work/served/wegen.bin" &&
    pass "the local copy is the served file" || fail "no local copy of the map"
  [ -f "$work/Vorlan/kaart/wegen.bin.tmp" ] && fail "a .tmp file was left behind" || pass "no .tmp left behind"
  # The coverage 500 ms after each move.
  worst=1
  for f in "$work"/zoom_*.png "$work"/sleep_*.png; do
    [ -f "$f" ] || { fail "no screenshot $f"; continue; }
    c=$(covered "$f")
    echo "    $(basename "$f"): map covered $c"
    worst=$(awk -v a="$worst" -v b="$c" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "    lowest share covered 500 ms after a move: $worst"
  awk -v w="$worst" 'BEGIN { exit !(w >= 0.99) }' && pass "every view was covered (lowest $worst)" ||
    fail "a view was not covered 500 ms after a move (lowest $worst)"
  # The map key never reached the game while driving; the game kept running (its frames went on
  # and the drive was not paused).
  grep -qE "key 0x32 down via" "$work/standin.out" && fail "the map key reached the game" ||
    pass "the map key did not reach the game"
  for s in rijkaart rijkaart_later zonder_rijkaart kaart_dichtbij; do
    [ -f "$work/$s.png" ] || fail "no screenshot $s"
  done
  if [ -f "$work/rijkaart.png" ] && [ -f "$work/rijkaart_later.png" ]; then
    diff=$(compare -metric AE "$work/rijkaart.png" "$work/rijkaart_later.png" null: 2>&1 | cut -d' ' -f1)
    [ "${diff%.*}" -gt 50 ] 2>/dev/null && pass "the driving map moves with the game ($diff pixels changed)" ||
      fail "the driving map did not change in 2 s ($diff)"
    d=$(drawn_fraction "$work/rijkaart.png")
    awk -v f="$d" 'BEGIN { exit !(f > 0.5) }' && pass "rijkaart: the map covers the picture ($d)" ||
      fail "rijkaart: drawn fraction $d"
    d=$(drawn_fraction "$work/zonder_rijkaart.png")
    awk -v f="$d" 'BEGIN { exit !(f < 0.2) }' && pass "zonder_rijkaart: the map is gone ($d)" ||
      fail "zonder_rijkaart: drawn fraction $d"
  fi
else
  has "$log" "[wegen] server heeft geen wegenkaart (of is niet bereikbaar)" && pass "log: the server has no map" ||
    fail "no 'geen wegenkaart' line"
  if [ -f "$work/kaart_later.png" ]; then
    # The driven cells' colour (88, 104, 130) on the page.
    cells=$(convert "$work/kaart_later.png" -crop 616x250+92+296 +repage -fuzz 4% -fill white -opaque 'rgb(88,104,130)' \
      -fill black +opaque white -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
    [ "${cells:-0}" -gt 100 ] && pass "driven cells on the page ($cells pixels)" || fail "no driven cells ($cells)"
  else
    fail "no screenshot kaart_later"
  fi
fi
echo "map end-to-end ($mode): $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
