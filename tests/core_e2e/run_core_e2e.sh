#!/usr/bin/env bash
# The core as the player gets it: the Windows stand-in game (a real window with a Direct3D 11 swap
# chain, DirectInput devices and a console function) loads the real plug-in and the real core
# under wine, and the plug-in talks to the real dev server on loopback. Each run has its own
# documents folder and shared-memory names; the checks read the core's log, the stand-in's output
# and its screenshots. The input run loads TEST_CORE.dll, the same core with the test builds' input
# switches, which the shipped core does not read.
#
#   run_core_e2e.sh STANDIN.exe CORE.dll TEST_CORE.dll PLUGIN.dll DEVSERVER WINE_RUN WORK_DIR
#                   [NATIVE_STANDIN NATIVE_PLUGIN]
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 test_core=$3 plugin=$4 devserver=$5 wine_run=$6 work=$7 native_standin=${8:-} native_plugin=${9:-}
run=setup

if [ ! -x "$devserver" ]; then
  echo "FAIL: no dev server at $devserver (build the linux preset's vorlan_devserver first)"
  exit 1
fi

rm -rf "$work"
mkdir -p "$work"

# One dev server for every run; port 0 lets the system choose.
"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Proefserver" >"$work/devserver.out" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null' EXIT
devserver_ports "$work/devserver.out"

# play NAME "config lines" [standin options...]: one game with the core in $play_core (the shipped
# one unless a run says otherwise); leaves $dir, $out (stand-in output), $log (core log, line ends
# normalised) and $rc.
play_core=$core
play() {
  run=$1
  local config=$2
  shift 2
  dir="$work/$run"
  mkdir -p "$dir/Vorlan"
  printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nname=Tester%s\r\n%s' "$udp" "${run:0:6}" "$config" >"$dir/Vorlan/config.ini"
  VORLAN_DOCUMENTS=$(winpath "$dir") VORLAN_SHM_SUFFIX="_core_e2e_$$_$run" \
    timeout 150 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$play_core")" \
    --window --fps 30 --load-wait 3 "$@" >"$dir/standin.out" 2>&1
  rc=$?
  out="$dir/standin.out"
  log="$dir/core.log"
  cat "$dir"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$log"
  echo "---- [$run] exit $rc; core log:"
  sed 's/^/    /' "$log"
  echo "---- [$run] stand-in (key, mouse, console, frames and core lines):"
  grep -E 'key|mouse|console|frames|core|window|screenshot|resized' "$out" | sed 's/^/    /'
}

# Milliseconds of the day of the first log line containing TEXT.
at_ms() {
  grep -F -- "$1" "$log" | head -n1 | sed -nE 's/^\[([0-9]+):([0-9]+):([0-9]+)\.([0-9]+)\].*/\1 \2 \3 \4/p' |
    awk '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }'
}
frames_at_unload() { sed -nE 's/.*core unloaded at .*, ([0-9]+) frames presented\).*/\1/p' "$out" | head -n1; }
frame_bodies() { sed -nE 's/.*Overlay: ([0-9]+) frames in totaal.*/\1/p' "$log" | head -n1; }
expect_line() { if has "$log" "$1"; then pass "log: $1"; else fail "log lacks: $1"; fi; }

# ---- 1. Overlay, research window, convoy auto-connect, resize and unload while running; the input
#         switches of the test builds are set, and the shipped core reads none of them.
VORLAN_TEST_FOCUS="0-30" VORLAN_TEST_BLOCK_DIK=0x20 play overlay $'onderzoek=1\r\nlobby=Zuid\r\n' --duration 16 --resize-at 5 \
  --screenshot 9 "$(winpath "$work/overlay/shot.png")" --unload-core-at 13
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
for line in "=== Vorlan core geladen ===" "Game-versie: 1.50.2.7" "Present-hook geplaatst" \
  "Swapchain-hook geplaatst" "Overlay actief (venster 0x" " ms gemiddeld, " \
  "[sessie] verbindt straks vanzelf met lobby Zuid" "=== Vorlan core ontladen ==="; do
  expect_line "$line"
done
has "$log" "[invoer] klaar" && pass "input capture installed" || fail "no input capture"
has "$log" "[invoer] test:" && fail "the shipped core read a test switch" || pass "the shipped core reads no test switch"
n=$(count "$out" "[standin] console: connect_lobby Zuid")
[ "$n" = 1 ] && pass "connect_lobby reached the game's console once" || fail "connect_lobby reached the console $n times"
seen=$(at_ms "[sessie] in de wereld") active=$(at_ms "Overlay actief") sent=$(at_ms "[console] uitvoeren: connect_lobby Zuid")
if [ -n "$seen" ] && [ -n "$active" ] && [ -n "$sent" ]; then
  wait_ms=$((sent - seen))
  # The drain runs one frame after the tick; a wine frame on a loaded machine can take a while.
  if [ $wait_ms -ge 5000 ] && [ $wait_ms -le 7000 ]; then pass "connect_lobby ${wait_ms} ms after the truck was seen"
  else fail "connect_lobby ${wait_ms} ms after the truck was seen (expected 5-7 s)"; fi
  [ $((seen - active)) -le 8000 ] && pass "truck seen $((seen - active)) ms after the first frame" ||
    fail "truck seen only $((seen - active)) ms after the first frame"
else
  fail "sessie times missing (seen=$seen active=$active sent=$sent)"
fi
has "$out" "resized to 1024x640" && pass "window resized" || fail "no resize"
if [ -f "$work/overlay/shot.png" ]; then
  size=$(identify -format '%wx%h' "$work/overlay/shot.png" 2>/dev/null)
  drawn=$(drawn_fraction "$work/overlay/shot.png")
  echo "    screenshot $size, drawn fraction $drawn"
  [ "$size" = 1024x640 ] && pass "screenshot after the resize is 1024x640" || fail "screenshot size $size"
  awk -v f="$drawn" 'BEGIN { exit !(f > 0.02 && f < 0.9) }' && pass "research window drawn over the clear colour" ||
    fail "screenshot shows no overlay (drawn fraction $drawn)"
else
  fail "no screenshot"
fi
has "$out" "window procedure restored" && pass "window procedure restored at unload" || fail "window procedure not restored"
presented=$(frames_at_unload) bodies=$(frame_bodies)
total=$(sed -nE 's/.*frames presented: ([0-9]+).*/\1/p' "$out" | tail -n1)
if [ -n "$presented" ] && [ -n "$bodies" ] && [ -n "$total" ]; then
  echo "    frame bodies $bodies, presented $presented at unload, $total in all"
  [ "$bodies" -le "$presented" ] && [ $((presented - bodies)) -le 3 ] && pass "one frame body per presented frame" ||
    fail "frame bodies $bodies against $presented presented"
  [ "$total" -gt "$presented" ] && pass "the game kept presenting after the unload" || fail "no frames after the unload"
else
  fail "frame counts missing (bodies=$bodies presented=$presented total=$total)"
fi

# ---- 2. A proxy dxgi.dll's swap chain with its own Present: drawn exactly once per frame;
#         convoy=0 keeps the lobby unused.
play proxy $'convoy=0\r\nlobby=Zuid\r\n' --proxy-present --duration 9 --unload-core-at 7
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
expect_line "Swapchain van de game heeft een eigen Present (andere dxgi.dll?): die is nu gehookt"
expect_line "[sessie] convoy=0 in config.ini: blijft in singleplayer"
has "$out" "console: connect_lobby" && fail "connect_lobby sent with convoy=0" || pass "no connect_lobby with convoy=0"
presented=$(frames_at_unload) bodies=$(frame_bodies)
if [ -n "$presented" ] && [ -n "$bodies" ]; then
  echo "    frame bodies $bodies, presented $presented at unload"
  [ "$bodies" -le "$presented" ] && [ $((presented - bodies)) -le 3 ] && pass "drawn once per frame through the proxy" ||
    fail "frame bodies $bodies against $presented presented through the proxy"
else
  fail "frame counts missing (bodies=$bodies presented=$presented)"
fi

# ---- 3. overlay=0: no hook, no ImGui, no frame schedule (so no auto-connect either).
play off $'overlay=0\r\nlobby=Zuid\r\n' --duration 8
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
expect_line "Overlay staat uit in config.ini"
# The CB radio still notes its keys as withheld ("[invoer] toets ..."), but no input capture is
# installed to act on them.
for line in "Present-hook" "[hook]" "Overlay actief" "[invoer] klaar" "frames in totaal"; do
  has "$log" "$line" && fail "log has '$line' with overlay=0" || pass "no '$line' with overlay=0"
done
has "$out" "console: connect_lobby" && fail "connect_lobby without a frame schedule" || pass "no connect_lobby"

# ---- 4. Input: with tablet focus on, no press, move or wheel reaches the game's three readers, while
#         the release of a key held from before does; a blocked key held down counts once (the
#         count is logged when the core is unloaded). The switches are the test build's.
play_core=$test_core
VORLAN_TEST_FOCUS="8-14" VORLAN_TEST_BLOCK_DIK=0x20 play input "" --duration 21 --unload-core-at 20 --send-input \
  "6.0:keydown:0x1F,10.0:keyup:0x1F,10.5:keydown:0x1E,11.0:keyup:0x1E,11.2:move:40:0,11.5:down:0,11.8:up:0,12.0:wheel:120,16.0:keydown:0x20,17.5:keyup:0x20,18.0:keydown:0x30,18.3:keyup:0x30"
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
if has "$log" "[invoer] test:"; then pass "test focus switch active"; else fail "test focus switch not seen in the log"; fi
has "$out" "key 0x1F down via" && pass "S pressed before the focus reached the game" || fail "S press missing"
has "$out" "key 0x1F up via" && pass "S released under focus still reached the game" || fail "S release lost"
# Releases go on to the game (it must never keep a key stuck); presses, moves and the wheel do not.
has "$out" "key 0x1E down" && fail "A pressed under focus reached the game" || pass "A under focus never reached the game"
grep -qE 'mouse 0 down|mouse wheel|mouse move' "$out" && fail "mouse press, move or wheel under focus reached the game" ||
  pass "mouse press, move and wheel under focus never reached the game"
has "$out" "key 0x20 down" && fail "blocked key D reached the game" || pass "blocked key D never reached the game"
expect_line "[invoer] 1 keer een geblokte toets tegengehouden"
has "$out" "key 0x30 down via" && pass "B after the focus reached the game" || fail "B after the focus lost"
play_core=$core

# ---- 5. Remote players: echte_trucks=1 with a second player driving the loop (the native stand-in
#         with the native plug-in on the same dev server). The pipeline sees the player come into
#         view, writes its diagnostics and asks for a truck; the spawner finds the stand-in's
#         control object, hooks its update, render, publish and actor teardown (which then run
#         every frame through the hook entries), cannot build a truck (the stand-in's player has
#         none to copy) and clears its table when the player leaves the world. The core is
#         unloaded after that with its hooks in place, and nothing crashes. Both players' own
#         trucks travel through the server's web port: Dirk's comes down into the game's home
#         folder on the pipeline's request, ours goes up once the game has written it.
if [ -x "$native_standin" ] && [ -f "$native_plugin" ]; then
  other="$work/other"
  mkdir -p "$other/Vorlan"
  printf '[Vorlan]\nserver=127.0.0.1:%s\nname=Dirk\n' "$udp" >"$other/Vorlan/config.ini"
  VORLAN_DOCUMENTS="$other" VORLAN_SHM_SUFFIX="_core_e2e_$$_other" timeout 120 "$native_standin" \
    --plugin "$native_plugin" --route loop --duration 60 --fps 30 >"$other/standin.out" 2>&1 &
  other_pid=$!
  # Dirk's own truck as his core would upload it (from the same host, as the server demands), and
  # ours, exported by "the game" once the core runs: both go through the server's web port.
  dirk_id=""
  for _ in $(seq 100); do
    dirk_id=$(sed -nE 's/.*speler #([0-9]+) Dirk toegelaten.*/\1/p' "$work/devserver.out" | head -n1)
    [ -n "$dirk_id" ] && break
    sleep 0.1
  done
  python3 -c 'import sys, urllib.request as u; u.urlopen(u.Request(sys.argv[1], data=sys.argv[2].encode(), method="POST"), timeout=5)' \
    "http://127.0.0.1:$http/uiterlijk?id=$dirk_id" $'SiiNunit\n{\nvehicle : dirk.truck {\n license_plate: "DK 01"\n}\n}\n' ||
    fail "could not upload Dirk's truck"
  trucks_home="$work/trucks/Euro Truck Simulator 2"
  mkdir -p "$trucks_home"
  (sleep 8; printf 'SiiNunit\n{\nvehicle : own.truck {\n odometer: 4711\n license_plate: "TR 02"\n}\n}\n' \
    >"$trucks_home/vorlan_truck.sii") &
  play trucks $'echte_trucks=1\r\nuiterlijk=1\r\nweb=http://127.0.0.1:'"$http"$'\r\n' --route still --duration 24 --unload-core-at 30
  kill $other_pid 2>/dev/null
  wait $other_pid 2>/dev/null
  [ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
  for line in "[remote] andere spelers als echte truck: aan" "(Dirk) komt in beeld" "[ARRIVAL] speler=" \
    "[CLOCK] speler=" "[RIG-DELAY] speler=" "[hook] spawn update gehaakt op RVA" \
    "[hook] spawn render gehaakt op RVA" "[hook] spawn publiceren gehaakt op RVA" \
    "[spawn] haken op update, render en publiceren staan aan" "[spawn] haak op het afbreken van de actor staat aan" \
    "[remote] uiterlijk van speler $dirk_id (versie 1): klaar (200, " \
    ": aangevraagd (uiterlijk /home/vorlan_$dirk_id.sii)" "truck wordt nog opgebouwd" \
    "[remote] eigen uiterlijk naar de server (" \
    "[spawn] actor wordt afgebroken (menu, ander profiel of afsluiten): 1 voertuig(en) opruimen" \
    "[spawn] opruimen klaar (0 fout(en))" "[spawn] ontladen: haken doen niets meer" "=== Vorlan core ontladen ==="; do
    expect_line "$line"
  done
  has "$log" "[spawn] niet alles gevonden" && fail "the stand-in's control object was not found" ||
    pass "the spawner found the player's actor through the stand-in's control object"
  has "$log" "viel om" && fail "a guarded game call faulted" || pass "no guarded game call faulted"
  grep -q 'license_plate: "DK 01"' "$trucks_home/vorlan_$dirk_id.sii" 2>/dev/null &&
    pass "Dirk's truck file came down into the game's home folder" || fail "Dirk's truck file is not in the home folder"
  grep -qE "uiterlijk van #[0-9]+ Testertrucks: versie 1" "$work/devserver.out" &&
    pass "the server has our own truck" || fail "the server never got our own truck"
  has "$out" "core unloaded at" && pass "core unloaded after the drive" || fail "core not unloaded"
else
  fail "no native stand-in or plug-in for the remote-trucks run ($native_standin, $native_plugin)"
fi

echo "core end-to-end: $failures failure(s)"
[ "$failures" = 0 ]
