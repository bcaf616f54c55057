#!/usr/bin/env bash
# The server's rules and its time and weather in the stand-in game: the real core and plug-in under
# wine against the real dev server on loopback, one dev server per run with the rules of that run.
# The checks read the core's log, the stand-in's lines (limiter, console, sky, dashboard, keys) and
# the screenshots of the notices, which stay in the run folders.
#
#   run_rules_e2e.sh STANDIN.exe CORE.dll TEST_CORE.dll PLUGIN.dll DEVSERVER WINE_RUN WORK_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 test_core=$3 plugin=$4 devserver=$5 wine_run=$6 work=$7
run=setup
failures=0

if [ ! -x "$devserver" ]; then
  echo "FAIL: no dev server at $devserver (build the linux preset's vorlan_devserver first)"
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"

admin_key=0123456789abcdef0123456789abcdef
server_pid=""
stop_server() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null; server_pid=""; }
trap stop_server EXIT

# serve NAME JSON [devserver options]: a dev server of its own for the next run.
serve() {
  local name=$1
  stop_server
  mkdir -p "$work/$name"
  # Without shared traffic, whose leader would turn the server's density into the player's own
  # traffic off ("g_traffic 0"): these runs are about the rules.
  printf '%s\n' "$2" | sed 's/^{/{ "verkeer_delen": false,/' >"$work/$name/server.json"
  shift 2
  "$devserver" --config "$work/$name/server.json" --bind 127.0.0.1 --udp 0 --http 0 "$@" \
    >"$work/$name/devserver.out" 2>&1 &
  server_pid=$!
  devserver_ports "$work/$name/devserver.out"
}

# play NAME "config lines" [standin options...]: one game; $dir, $out, $log and $rc as in the core's
# runs. The documents folder stays between runs of the same NAME (the crash and the next start).
play_core=$core
play() {
  run=$1
  local config=$2
  shift 2
  dir="$work/$run"
  mkdir -p "$dir/Vorlan"
  printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nname=Tester\r\nsleutel=%s\r\n%s' "$udp" "${play_key:-}" "$config" \
    >"$dir/Vorlan/config.ini.new"
  # Keep what the core wrote into config.ini (verkeer_eigen) across a crash: only the server changes.
  if [ -f "$dir/Vorlan/config.ini" ]; then
    sed -i -E "s/^server=.*/server=127.0.0.1:$udp\r/" "$dir/Vorlan/config.ini"
    rm "$dir/Vorlan/config.ini.new"
  else
    mv "$dir/Vorlan/config.ini.new" "$dir/Vorlan/config.ini"
  fi
  rm -f "$dir"/Vorlan/logs/core_*.log
  VORLAN_DOCUMENTS=$(winpath "$dir") VORLAN_SHM_SUFFIX="_rules_e2e_$$_$run_name" \
    timeout 200 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$play_core")" \
    --window --fps 30 --load-wait 3 "$@" >"$dir/standin.out" 2>&1
  rc=$?
  out="$dir/standin.out"
  log="$dir/core.log"
  cat "$dir"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$log"
  echo "---- [$run] exit $rc; core log (rules and world):"
  grep -E '\[regels\]|\[wereld\]|\[console\]|Overlay actief|ontladen|uitzondering' "$log" | sed 's/^/    /'
  echo "---- [$run] stand-in (limiter, console, keys, first sky and dashboard lines):"
  grep -E 'limiter|console|key 0x01|key 0xC5|screenshot|killed|call|unloaded' "$out" | sed 's/^/    /'
  grep -E 'sky minute|dashboard minute' "$out" | head -n 40 | sed 's/^/    /'
}

at_ms() {
  grep -F -- "$1" "$log" | head -n1 | sed -nE 's/^\[([0-9]+):([0-9]+):([0-9]+)\.([0-9]+)\].*/\1 \2 \3 \4/p' |
    awk '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }'
}
expect_line() { if has "$log" "$1"; then pass "log: $1"; else fail "log lacks: $1"; fi; }
expect_out() { if has "$out" "$1"; then pass "stand-in: $1"; else fail "stand-in lacks: $1"; fi; }
refuse_out() { if has "$out" "$1"; then fail "stand-in has: $1"; else pass "stand-in never: $1"; fi; }
# between FROM TO LO HI WHAT: the log line TO came LO..HI ms after FROM.
between() {
  local a b
  a=$(at_ms "$1") b=$(at_ms "$2")
  if [ -z "$a" ] || [ -z "$b" ]; then fail "$5: times missing"; return; fi
  local d=$((b - a))
  if [ $d -ge "$3" ] && [ $d -le "$4" ]; then pass "$5 ${d} ms after the world"; else fail "$5 ${d} ms after the world (expected $3-$4)"; fi
}
# Pixels of the notices' orange first line in the band where the notice stands: at 800 x 600 its
# place in the shared layout begins at y 396, below the welcome notice's column (174-334) and the
# zone notice's place (340-390).
orange_pixels() {
  convert "$1" -crop 800x30+0+398 +repage \
    -fx '(abs(r-1.0)<0.12 && abs(g-0.65)<0.12 && abs(b-0.2)<0.15) ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null
}
expect_notice() {
  local file="$dir/$1" n
  if [ ! -f "$file" ]; then fail "no screenshot $1"; return; fi
  n=$(orange_pixels "$file")
  [ "${n:-0}" -ge 40 ] && pass "$2: $n orange pixels in the notice's line ($1)" || fail "$2: no notice in $1 ($n orange pixels)"
}

rules='"regels": { "max": 90, "pauze": true, "console": true, "verkeer": 0.5 }'
world='"wereld": { "tijd": "08:00", "snelheid": 60, "weer": 1 }'

# ---- 1. Everything at once: the own limiter at 60 switched on stays; Escape withheld while driving
#         and free once stopped; a cheat line refused whole; density and weather after their waits;
#         the sky and the dashboard on the server's time while the game's own clock says 20:00.
run_name=regels
serve regels "{ $rules, $world }"
# The player's bindings: one profile binds the menu to M and quick-save to F5; another profile's
# controls.sii is 100 MB and is skipped with a line.
home="$work/regels/Euro Truck Simulator 2"
mkdir -p "$home/profiles/A" "$home/steam_profiles/B"
printf 'SiiNunit\n{\ninput_config : .config {\n config_lines[0]: "mix menu `keyboard.m?0 | joy.b7?0`"\n config_lines[1]: "mix quicksave `short_press(keyboard.f5?0)`"\n}\n}\n' \
  >"$home/profiles/A/controls.sii"
truncate -s 100M "$home/steam_profiles/B/controls.sii"
play regels "" --route brake --duration 18 --own-limiter 60:1 --game-clock 1200 \
  --send-input "4.0:keydown:0x01,4.3:keyup:0x01,14.0:keydown:0x01,14.3:keyup:0x01" \
  --type-console 9 "echo hi; CHEAT" --type-console 10.5 "echo vrij" \
  --screenshot 1.5 "$(winpath "$work/regels/limiter.png")" --screenshot 5.5 "$(winpath "$work/regels/pause.png")" \
  --screenshot 9.8 "$(winpath "$work/regels/console.png")"
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
expect_line "[regels] begrenzer van de server: 60 km/u (had 60 km/u, eigen begrenzer aan)"
expect_out "[standin] limiter 60 switch 1"
refuse_out "[standin] limiter 90"
expect_out "[standin] console window: typed echo hi; CHEAT"
refuse_out "[standin] console: echo hi"
expect_line "[regels] console: 'cheat' geweigerd (regel van de server)"
expect_out "[standin] console: echo vrij"
expect_line "[regels] pauze en menu: toetsen (DIK) 01 C5 32 3F"
expect_line "controls.sii is te groot (104857600 bytes), overgeslagen"
rm -f "$home/steam_profiles/B/controls.sii"
on=$(sed -nE 's/.*pauze en menu dicht tijdens het rijden \(([0-9]+) km\/u\).*/\1/p' "$log" | head -n1)
off=$(sed -nE 's/.*pauze en menu weer vrij \(([0-9]+) km\/u\).*/\1/p' "$log" | head -n1)
[ -n "$on" ] && [ "$on" -ge 5 ] && pass "menu keys withheld from $on km/h" || fail "menu keys withheld at '$on' km/h"
# The log rounds the speed: below 2 km/h shows as 0, 1 or 2.
[ -n "$off" ] && [ "$off" -le 2 ] && pass "menu keys free again at $off km/h" || fail "menu keys free at '$off' km/h"
n=$(count "$out" "key 0x01 down via state")
[ "$n" = 1 ] && pass "Escape reached the game's state reader only once stopped" || fail "Escape reached the state reader $n times"
n=$(count "$out" "key 0x01 down via buffer")
[ "$n" = 1 ] && pass "Escape reached the game's buffer reader only once stopped" || fail "Escape reached the buffer reader $n times"
between "Overlay actief" "[console] uitvoeren: g_traffic 0.5" 3000 5000 "g_traffic 0.5"
between "Overlay actief" "[console] uitvoeren: g_set_weather 1 f" 5000 7000 "g_set_weather 1 f"
n=$(count "$out" "[standin] console: g_set_weather")
[ "$n" = 1 ] && pass "the weather command once in the run (not again before 240 s)" || fail "weather commands: $n"
expect_line "[wereld] dashboard- en GPS-klok volgen de servertijd, carriere-klok blijft eigen"
server_time=$(sed -nE 's/.*\[wereld\] van de server: tijd ([0-9]+) .*/\1/p' "$log" | head -n1)
last_sky=$(sed -nE 's/.*sky minute ([0-9]+) control 7.*/\1/p' "$out" | tail -n1)
last_dash=$(sed -nE 's/.*dashboard minute ([0-9]+) \([0-9:]+, game ([0-9]+)\).*/\1 \2/p' "$out" | tail -n1)
echo "    server time $server_time, last sky minute $last_sky, last dashboard answer and game time $last_dash"
if [ -n "$server_time" ] && [ -n "$last_sky" ] && [ -n "$last_dash" ]; then
  read -r dash game <<<"$last_dash"
  awk -v s="$server_time" -v k="$last_sky" 'BEGIN { exit !(k >= s && k <= s + 20) }' &&
    pass "the sky follows the server's time ($server_time -> $last_sky)" || fail "sky minute $last_sky against server time $server_time"
  awk -v d="$dash" -v k="$last_sky" 'BEGIN { m = d % 1440; exit !(m >= k - 2 && m <= k + 2) }' &&
    pass "the dashboard shows the server's minute ($dash) with the game at $game" || fail "dashboard $dash against sky $last_sky"
  awk -v d="$dash" -v g="$game" 'BEGIN { exit !(int(d / 1440) == int(g / 1440) && d != g) }' &&
    pass "the dashboard keeps the game's day" || fail "dashboard $dash, game $game"
else
  fail "sky or dashboard lines missing"
fi
expect_notice limiter.png "limiter notice"
expect_notice pause.png "pause notice"
expect_notice console.png "console notice"

# ---- 2. Another truck and a sky that goes and comes back as another object: the server's limit on
#         the new truck (its own 80 km/h, switched off, becomes 90), the sky taken again, no fault.
run_name=wechsel
serve wechsel "{ $rules, $world }"
play wechsel "" --route straight --duration 18 --own-limiter 100:0 --swap-at 9
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
expect_line "[regels] begrenzer van de server opnieuw (andere actor)"
after=$(sed -n '/another truck, and no sky/,$p' "$out")
grep -qF "[standin] limiter 90 switch 1" <<<"$after" && pass "the other truck's limiter at 90" || fail "the other truck not limited"
back=$(sed -n '/the sky is back as another object/,$p' "$out")
grep -q 'sky minute [0-9]* control 7' <<<"$back" && pass "the new sky taken over" || fail "the new sky not taken over"
has "$log" "uitzondering" && fail "an exception in the core" || pass "no exception in the core"
has "$log" " viel om: " && fail "a guarded read or call faulted" || pass "no guarded read or call faulted"

# ---- 3. An admin (the dev server's "beheerders") types freely; the own limiter at 100 becomes 90;
#         the core unloaded with everything applied gives all back: both calls as built, the
#         limiter the player's own, the sky the game's, no key withheld.
run_name=beheerder
serve beheerder "{ $rules, $world }" --admin "$admin_key"
play_key=$admin_key play beheerder "" --route straight --duration 15 --own-limiter 100:0 \
  --type-console 8 "echo hi; CHEAT" --unload-core-at 11 --send-input "12.5:keydown:0x01,12.8:keyup:0x01"
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
expect_out "[standin] console: echo hi; CHEAT"
has "$log" "geweigerd" && fail "an admin's line was refused" || pass "an admin's line was not refused"
expect_out "[standin] limiter 90 switch 1"
after=$(sed -n '/core unloaded/,$p' "$out")
grep -qF "[standin] limiter 100 switch 0" <<<"$after" && pass "the own limiter back after the unload" ||
  fail "limiter not given back at the unload"
grep -qF "[standin] console call as built, dashboard call as built" <<<"$after" &&
  pass "console and dashboard calls restored byte for byte" || fail "calls not restored"
sky_after=$(grep -E 'sky minute' <<<"$after" | tail -n1)
grep -q 'control 0' <<<"$sky_after" && pass "the sky back to the game ($sky_after)" || fail "sky after the unload: $sky_after"
grep -qF "key 0x01 down via state" <<<"$after" && pass "Escape reaches the game after the unload" ||
  fail "Escape still withheld after the unload"

# ---- 4. The game killed while a density applies: verkeer_eigen stays in config.ini; the next start
#         on a server without rules puts the player's own value (config.cfg) back and clears it.
run_name=verkeer
serve verkeer '{ "regels": { "verkeer": 0.5 } }'
mkdir -p "$work/verkeer/Euro Truck Simulator 2"
printf 'uset g_lang "nl_nl"\r\nuset g_traffic "0.8"\r\n' >"$work/verkeer/Euro Truck Simulator 2/config.cfg"
# The kill waits for the density's log line; the options come through the environment so that the
# text looked for is not in the command line, which the core logs too.
VORLAN_STANDIN_OPTIONS="--script-after-log $(winpath "$work/verkeer/Vorlan/logs") (eigen --kill-at 0.5" \
  play verkeer "" --route straight --duration 30
[ "$rc" != 0 ] && pass "the game died (exit $rc)" || fail "the game was not killed"
expect_out "[standin] console: g_traffic 0.5"
expect_out "[standin] killed at"
grep -q '^verkeer_eigen=0.8' <(tr -d '\r' <"$work/verkeer/Vorlan/config.ini") && pass "verkeer_eigen=0.8 kept across the crash" ||
  fail "config.ini after the crash: $(tr -d '\r' <"$work/verkeer/Vorlan/config.ini" | tr '\n' ' ')"
serve verkeer '{ "naam": "Zonder regels" }'
run_name=verkeer
play verkeer "" --route straight --duration 9
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
expect_line "[regels] verkeer: eigen instelling 0.8 van een vorige keer wordt teruggezet"
expect_out "[standin] console: g_traffic 0.8"
expect_line "[regels] verkeer terug naar je eigen instelling: 0.8"
grep -q 'verkeer_eigen' "$work/verkeer/Vorlan/config.ini" && fail "verkeer_eigen still in config.ini" ||
  pass "verkeer_eigen cleared"

# ---- 5. The server stops sending: after the (test build's shortened) ages the sky goes back with
#         "server stuurt niets meer" and the limit ends: the own limiter at 100 again.
run_name=stil
serve stil "{ \"regels\": { \"max\": 90 }, $world }"
play_core=$test_core
(sleep 14; stop_server) &
stopper=$!
VORLAN_TEST_WORLD_MAX_AGE_MS=15000 VORLAN_TEST_RULES_MAX_AGE_MS=15000 \
  play stil "" --route straight --duration 40 --own-limiter 100:1
wait $stopper 2>/dev/null
play_core=$core
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
expect_line "[wereld] test: de wereld van de server geldt 15000 ms"
expect_line "[wereld] lucht terug naar de carriere-klok (server stuurt niets meer)"
expect_line "[regels] test: de regels van de server gelden 15000 ms"
expect_out "[standin] limiter 90 switch 1"
expect_line "[regels] begrenzer van de server uit, eigen begrenzer terug"
last=$(grep -E '\[standin\] limiter' "$out" | tail -n1 | tr -d '\r')
[ "$last" = "[standin] limiter 100 switch 1" ] && pass "the rule ended: the own limiter at 100 again" ||
  fail "limiter at the end: $last"
last=$(grep -E 'sky minute' "$out" | tail -n1)
grep -q 'control 0' <<<"$last" && pass "the sky is the game's again ($last)" || fail "sky at the end: $last"

echo "rules e2e: $failures failure(s)"
[ "$failures" = 0 ]
