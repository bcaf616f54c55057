#!/usr/bin/env bash
# Shared AI traffic in two stand-in games under wine, with the real plug-in and core, on a dev
# server that shares traffic. First the test mode alone (one game copies its own cars). Then game
# A comes first and is made the traffic boss; game B joins and receives: within 2 s of A's cars
# appearing, B has one copy per car, each following its car's track 250 ms behind (compared from
# both games' position lines, which share the machine's performance counter). A leaves: the server
# names B the boss, B removes its copies and publishes its own cars.
#
#   run_traffic_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll DEVSERVER WINE_RUN WORK_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 plugin=$3 devserver=$4 wine_run=$5 work=$6
run=setup

if [ ! -x "$devserver" ]; then
  echo "FAIL: no dev server at $devserver (build the linux preset's vorlan_devserver first)"
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"

# game NAME PORT "config lines" [standin options...]: starts one game in the background; $pid.
game() {
  local name=$1 port=$2 config=$3
  shift 3
  local dir="$work/$name"
  mkdir -p "$dir/Vorlan"
  printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nname=Speler%s\r\n%s' "$port" "$name" "$config" >"$dir/Vorlan/config.ini"
  VORLAN_DOCUMENTS=$(winpath "$dir") VORLAN_SHM_SUFFIX="_traffic_e2e_$$_$name" \
    timeout 150 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
    --window --fps 30 --load-wait 3 "$@" >"$dir/standin.out" 2>&1 &
  pid=$!
}
# collect NAME: the core log with normalised line ends, and both outputs shown.
collect() {
  local dir="$work/$1"
  cat "$dir"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$dir/core.log"
  echo "---- [$1] core log ([verkeer] lines):"
  grep -F '[verkeer]' "$dir/core.log" | sed 's/^/    /'
  echo "---- [$1] stand-in (last traffic lines):"
  grep -F '[standin] verkeer' "$dir/standin.out" | tail -n 12 | sed 's/^/    /'
}

# ---- 1. The test mode alone: copies of the own cars, 3 m above them.
run=proef
game proef 9 $'verkeer_proef=1\r\n' --duration 12 --traffic 4
wait $pid
rc=$?
collect proef
log="$work/proef/core.log" out="$work/proef/standin.out"
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
has "$log" "[verkeer] klaar: beheerder 0x" && pass "the traffic signatures found and the AI update hooked" ||
  fail "traffic lookups failed"
n=$(count "$log" ") gebouwd: game-id")
[ "$n" = 4 ] && pass "4 test copies built" || fail "$n test copies built, expected 4"
has "$log" "[verkeer] verslag (proef): eigen AI 4, sporen 4, kopieen 4" && pass "report: 4 own cars, 4 copies" ||
  fail "no test-mode report with 4 copies"
# Each copy stands 3 m above the road (y 51.25 instead of 48.25), physics off, placed by the core.
if grep -E 'verkeer .* game-id 50[5-8] .*\(-?[0-9.]+, 51\.25, .*fysica 0 gezet [1-9]' "$out" >/dev/null; then
  pass "copies 3 m above their cars with physics off"
else
  fail "no copy line 3 m above the road with physics off"
fi

# ---- 2. Boss and receiver.
run=gedeeld
printf '{ "verkeer_delen": true }\n' >"$work/devserver.json"
"$devserver" --config "$work/devserver.json" --bind 127.0.0.1 --udp 0 --http 0 --name "Verkeersserver" \
  >"$work/devserver.out" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null' EXIT
devserver_ports "$work/devserver.out"
game A "$udp" "" --duration 26 --traffic 4
pid_a=$pid
sleep 8
# B stays more than 30 s after A left: its first report as the boss comes 30 s into the role.
game B "$udp" "" --duration 62 --traffic 3
pid_b=$pid
wait $pid_a
rc_a=$?
wait $pid_b
rc_b=$?
collect A
collect B
echo "---- dev server:"
sed 's/^/    /' "$work/devserver.out"
[ "$rc_a" = 0 ] && [ "$rc_b" = 0 ] && pass "both games exit 0" || fail "exit codes A $rc_a, B $rc_b"
la="$work/A/core.log" lb="$work/B/core.log" oa="$work/A/standin.out" ob="$work/B/standin.out"
# The plug-ins log the roles the server gives.
ta="$work/A/telemetry.log" tb="$work/B/telemetry.log"
cat "$work"/A/Vorlan/logs/telemetry_*.log | tr -d '\r' >"$ta"
cat "$work"/B/Vorlan/logs/telemetry_*.log | tr -d '\r' >"$tb"
has "$ta" "[verkeer] van de server: gedeeld verkeer aan, jij bent de verkeersbaas" && pass "A made boss" ||
  fail "A never made boss"
has "$tb" "[verkeer] van de server: gedeeld verkeer aan, je ziet de auto's van de baas" && pass "B receives" ||
  fail "B never a receiver"
has "$la" "[verkeer] klaar: beheerder 0x" && pass "A's traffic ready" || fail "A's traffic not ready"
n=$(grep -cE '\[verkeer\] kopie van auto 50[1-4] \(soort [0-3]\) gebouwd' "$lb")
[ "$n" -ge 4 ] && pass "B built one copy per car of A ($n builds)" || fail "B built $n copies of A's 4 cars"
# Within 2 s of the first received cars: the first ring entries arrive with B's first receiver
# update; the report of 5 s later must count 4 copies.
if grep -E '\[verkeer\] verslag \(ontvanger\): eigen AI [0-9]+, sporen 4, kopieen 4 ' "$lb" >/dev/null; then
  pass "B's report: 4 tracks, 4 copies"
else
  fail "no receiver report with 4 tracks and 4 copies"
fi
# Milliseconds of the day of a log line.
ms_of() { sed -nE 's/^\[([0-9]+):([0-9]+):([0-9]+)\.([0-9]+)\].*/\1 \2 \3 \4/p' | awk '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }'; }
told=$(grep -m1 -F "je ziet de auto's van de baas" "$tb" | ms_of)
fourth=$(grep -F ') gebouwd: game-id' "$lb" | sed -n 4p | ms_of)
if [ -n "$told" ] && [ -n "$fourth" ] && [ $((fourth - told)) -le 2000 ]; then
  pass "B had all 4 copies $((fourth - told)) ms after it was told to receive"
else
  fail "B's fourth copy ${fourth:-never} vs receiver from ${told:-never}"
fi
# The copies follow A's cars 250 ms behind: B's copy lines against A's car lines (the copy's
# game id in B is named by B's build line).
python3 - "$oa" "$ob" "$lb" >"$work/compare.txt" <<'EOF'
import re, sys, bisect
line = re.compile(r'\[standin\] verkeer ([0-9.]+) ms: game-id (\d+) soort \d+ bij \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\)')
def tracks(path):
    t = {}
    for m in line.finditer(open(path, errors='replace').read()):
        t.setdefault(int(m.group(2)), []).append((float(m.group(1)), float(m.group(3)), float(m.group(5))))
    return t
a, b = tracks(sys.argv[1]), tracks(sys.argv[2])
copies = {}
for m in re.finditer(r'kopie van auto (\d+) \(soort \d+\) gebouwd: game-id (\d+)', open(sys.argv[3]).read()):
    copies[int(m.group(2))] = int(m.group(1))
def at(track, t):
    times = [s[0] for s in track]
    i = bisect.bisect_left(times, t)
    if i == 0 or i == len(track): return None
    (t0, x0, z0), (t1, x1, z1) = track[i - 1], track[i]
    if t1 - t0 > 600: return None
    f = (t - t0) / (t1 - t0)
    return x0 + (x1 - x0) * f, z0 + (z1 - z0) * f
for delay in (0, 125, 250, 375, 500):
    errors = []
    for copy, car in copies.items():
        if copy not in b or car not in a: continue
        for t, x, z in b[copy]:
            p = at(a[car], t - delay)
            if p: errors.append(((x - p[0]) ** 2 + (z - p[1]) ** 2) ** 0.5)
    errors.sort()
    if errors:
        print('delay %d ms: %d comparisons, median %.2f m, 95%% %.2f m, max %.2f m' %
              (delay, len(errors), errors[len(errors) // 2], errors[int(len(errors) * 0.95)], errors[-1]))
EOF
sed 's/^/    /' "$work/compare.txt"
best=$(sort -t, -k2 "$work/compare.txt" | awk -F'median ' '{ split($2, m, " "); print m[1], $0 }' | sort -n | head -n1)
case "$best" in
  *"delay 250 ms"*) pass "copies match their cars best 250 ms behind ($best)" ;;
  *) fail "copies do not follow their cars 250 ms behind: $best" ;;
esac
median250=$(sed -nE 's/^delay 250 ms: .* median ([0-9.]+) m.*/\1/p' "$work/compare.txt")
awk -v m="${median250:-99}" 'BEGIN { exit !(m < 1.5) }' && pass "median error at 250 ms: ${median250} m" ||
  fail "median error at 250 ms: ${median250:-none} m"
# A leaves: B becomes the boss, removes its copies and publishes.
has "$work/devserver.out" "verkeersbaas is nu #" && pass "the server names a boss" || fail "no boss named"
has "$tb" "[verkeer] van de server: gedeeld verkeer aan, jij bent de verkeersbaas" && pass "B made boss after A left" ||
  fail "B never made boss"
has "$lb" "[verkeer] kopieen weggehaald (jij bent nu de verkeersbaas)" && pass "B removed its copies" ||
  fail "B kept its copies"
n=$(grep -cE '\[standin\] verkeer: auto game-id [0-9]+ weggehaald' "$ob")
[ "$n" -ge 4 ] && pass "the game removed $n copies" || fail "the game removed $n copies"
if grep -E '\[verkeer\] verslag \(baas\): eigen AI 3, .* verstuurd [1-9]' "$lb" >/dev/null; then
  pass "B publishes as boss"
else
  fail "B publishes nothing as boss"
fi

run=
if [ "$failures" = 0 ]; then
  echo "all traffic checks passed"
  exit 0
fi
echo "$failures traffic check(s) failed"
exit 1
