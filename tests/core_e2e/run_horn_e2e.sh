#!/usr/bin/env bash
# Horns between two stand-in games under wine, with the real plug-in and core, on a dev server that
# loses 10 % of the datagrams each way. Both players sit in trucks (--trucks), so each game builds
# the other's truck. A presses its horn twenty times (seeded); B's game makes the horn event of A's
# truck from the truck's own sound set and plays it within the jitter delay of each press, and
# stops it after the release; A's idling engine sounds too. At the end no horn of B's plays.
#
#   run_horn_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll DEVSERVER WINE_RUN WORK_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 plugin=$3 devserver=$4 wine_run=$5 work=$6
run=toeter

if [ ! -x "$devserver" ]; then
  echo "FAIL: no dev server at $devserver (build the linux preset's vorlan_devserver first)"
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"

# game NAME PORT [standin options...]: starts one game in the background; $pid.
game() {
  local name=$1 port=$2
  shift 2
  local dir="$work/$name"
  mkdir -p "$dir/Vorlan"
  printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nname=Speler%s\r\nechte_trucks=1\r\nuiterlijk=0\r\n' "$port" "$name" \
    >"$dir/Vorlan/config.ini"
  VORLAN_DOCUMENTS=$(winpath "$dir") VORLAN_SHM_SUFFIX="_horn_e2e_$$_$name" \
    timeout 120 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
    --window --fps 30 --load-wait 3 --route still --trucks "$@" >"$dir/standin.out" 2>&1 &
  pid=$!
}

"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Toeterserver" --loss-in 0.1 --loss-out 0.1 --seed 5 \
  >"$work/devserver.out" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null' EXIT
devserver_ports "$work/devserver.out"

# Twenty presses from 14 s on, one a second: held 0.3 to 0.6 s (seeded).
RANDOM=27
presses=()
for i in $(seq 0 19); do
  presses+=(--horn "$((14 + i)).0:0.$((3 + RANDOM % 4))")
done
game A "$udp" --duration 38 "${presses[@]}"
pid_a=$pid
sleep 2
game B "$udp" --duration 38
pid_b=$pid
wait $pid_a
rc_a=$?
wait $pid_b
rc_b=$?
for g in A B; do
  cat "$work/$g"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$work/$g/core.log"
  echo "---- [$g] core log (sound lines):"
  grep -E '\[spawn\].*(geluid|toeter|luchthoorn|motor|soundrefs|gekozen|fmod|hoorns)|\[remote\] (eigen toeter|game_ctrl)' \
    "$work/$g/core.log" | head -n 40 | sed 's/^/    /'
  echo "---- [$g] stand-in (sound lines):"
  grep -E '\[standin\] (geluid|toeter)' "$work/$g/standin.out" | head -n 30 | sed 's/^/    /'
done
echo "---- dev server:"
tail -n 5 "$work/devserver.out" | sed 's/^/    /'
la="$work/A/core.log" lb="$work/B/core.log" oa="$work/A/standin.out" ob="$work/B/standin.out"

[ "$rc_a" = 0 ] && [ "$rc_b" = 0 ] && pass "both games exit 0" || fail "exit codes A $rc_a, B $rc_b"
has "$lb" "staat als truck in de wereld" && pass "B shows A as a truck" || fail "B never showed A's truck"
has "$lb" "soundrefs van de truck: toeter '/vehicle/truck/horn', luchthoorn '/vehicle/truck/air_horn', motor '/vehicle/truck/engine'" &&
  pass "B found the truck's own horn, air horn and engine (not its engine brake)" ||
  fail "B did not find the truck's own sound paths"
horn_id=$(sed -nE 's/.*\[standin\] geluid ([0-9]+) gemaakt: \/vehicle\/truck\/horn \(soort 5\).*/\1/p' "$ob" | head -n1)
[ -n "$horn_id" ] && pass "B's game made the horn event $horn_id (kind 5)" || fail "B's game made no horn event"
# A idles at 650 rpm: B's game sounds A's engine from its own path, its parameters set.
if has "$ob" "gemaakt: /vehicle/truck/engine (soort 7)" && grep -qE '\[standin\] geluid [0-9]+ rpm = 650\.00' "$ob"; then
  pass "B's game sounds A's engine at 650 rpm (kind 7)"
else
  fail "B's game made no engine event with A's rpm"
fi
has "$la" "[spawn] eigen hoorns: horn-koppeling actor+0x1E730" && pass "A's core found its horn coupling" ||
  fail "A's core did not report its horn coupling"
has "$la" "[remote] eigen toeter (" && pass "A's core read its horn state" || fail "A's core never read its horn state"
has "$lb" "viel om" && fail "a guarded game call faulted in B" || pass "no guarded game call faulted in B"

# Each of A's presses against B's horn event: B plays within a second of the press (the jitter
# buffer and the way there) and stops within a second of the release (plus the 150 ms a press is
# published for at least).
python3 - "$oa" "$ob" "${horn_id:-0}" >"$work/compare.txt" <<'EOF'
import re, sys
a = open(sys.argv[1], errors='replace').read()
b = open(sys.argv[2], errors='replace').read()
hid = sys.argv[3]
presses = []
for m in re.finditer(r'\[standin\] toeter (in|uit) ([0-9.]+) ms', a):
    if m.group(1) == 'in': presses.append([float(m.group(2)), None])
    elif presses: presses[-1][1] = float(m.group(2))
events = [(m.group(1), float(m.group(2))) for m in re.finditer(r'\[standin\] geluid %s (speelt|stopt) ([0-9.]+) ms' % hid, b)]
heard, late, starts, stops = 0, 0, [], []
for down, up in presses:
    play = next((t for k, t in events if k == 'speelt' and down <= t < (up or down) + 1000), None)
    if play is None: continue
    heard += 1
    starts.append(play - down)
    stop = next((t for k, t in events if k == 'stopt' and t > play), None)
    if stop is not None and up is not None:
        stops.append(stop - up)
        if stop - up > 1150: late += 1
last = events[-1][0] if events else 'none'
print('presses %d heard %d late-stops %d last %s' % (len(presses), heard, late, last))
if starts: print('start after press: min %.0f max %.0f ms' % (min(starts), max(starts)))
if stops: print('stop after release: min %.0f max %.0f ms' % (min(stops), max(stops)))
EOF
sed 's/^/    /' "$work/compare.txt"
read -r _ npress _ nheard _ nlate _ last < <(head -n1 "$work/compare.txt")
[ "${npress:-0}" = 20 ] && pass "A pressed 20 times" || fail "A pressed ${npress:-0} times"
[ "${nheard:-0}" -ge 18 ] && pass "B heard $nheard of the 20 presses within a second" ||
  fail "B heard ${nheard:-0} of 20 presses within a second"
[ "${nlate:-1}" = 0 ] && pass "every heard press stopped within a second of its release" ||
  fail "${nlate:-?} press(es) stopped late"
[ "${last:-none}" = stopt ] && pass "no horn left playing at the end (stuck horns: 0)" ||
  fail "B's horn event still plays at the end (last: ${last:-none})"

run=
if [ "$failures" = 0 ]; then
  echo "all horn checks passed"
  exit 0
fi
echo "$failures horn check(s) failed"
exit 1
