#!/usr/bin/env bash
# The friends, company and admin pages in the game, with a second player on the same server: the
# Windows stand-in game loads the real plug-in and core under wine against the real dev server as
# Anna, the server's admin; the other player is Dirk, without rights, at the keyboard of the native
# stand-in with the native plug-in (social_other_player). Dirk's admin action is refused; he asks
# Anna to be friends, she accepts on the Vrienden page, he writes, she answers; he founds a company
# and invites her, she joins on the Bedrijf page, he expels her; on the Beheer page she sets the
# speed limit and the weather, which reach Dirk's plug-in, makes an announcement, mutes Dirk (his
# next line stays his own), kicks him after the confirmation, and once he is back (a kick lasts no
# minute on this server) bans him for 10 minutes: his plug-in asks again and is refused. Then
# Carla, without rights, comes in under wine: her core takes the rules and the rain from the server
# and her tablet has no Beheer tile. Screenshots of every page stay in WORK_DIR; the checks read the
# cores' logs, Dirk's output, the dev server's output, its social text and the screenshots' pixels.
#
#   run_social_e2e.sh STANDIN.exe CORE.dll PLUGIN.dll DEVSERVER WINE_RUN WORK_DIR
#                     NATIVE_STANDIN NATIVE_PLUGIN OTHER_PLAYER
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 plugin=$3 devserver=$4 wine_run=$5 work=$6
native_standin=$7 native_plugin=$8 other_player=$9

for f in "$devserver" "$native_standin" "$other_player"; do
  if [ ! -x "$f" ]; then
    echo "FAIL: no $f (build the linux preset's vorlan_devserver, vorlan_standin, vorlan_telemetry and social_other_player first)"
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work/Vorlan" "$work/other/Vorlan"

anna_key=a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0
dirk_key=d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0
"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Proefserver" --admin "$anna_key" --kick-minutes 0 \
  --database "$work/sociaal.db" >"$work/devserver.out" 2>&1 &
server_pid=$!
other_pid="" talker_pid=""
cleanup() { for p in $talker_pid $other_pid $server_pid; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
trap cleanup EXIT
devserver_ports "$work/devserver.out"

# Dirk first, so that he is #1 and Anna #2.
printf '[Vorlan]\nserver=127.0.0.1:%s\nname=Dirk\nsleutel=%s\n' "$udp" "$dirk_key" >"$work/other/Vorlan/config.ini"
other_suffix="_social_e2e_$$_other"
VORLAN_DOCUMENTS="$work/other" VORLAN_SHM_SUFFIX="$other_suffix" timeout 125 "$native_standin" \
  --plugin "$native_plugin" --route loop --duration 120 --fps 30 >"$work/other/standin.out" 2>&1 &
other_pid=$!
VORLAN_SHM_SUFFIX="$other_suffix" timeout 125 "$other_player" Anna 2 120 >"$work/other/talker.out" 2>&1 &
talker_pid=$!
for _ in $(seq 100); do has "$work/devserver.out" "speler #1 Dirk toegelaten" && break; sleep 0.1; done

# The script's seconds count game frames from the core's "[tablet] klaar". The cursor starts at
# the display's centre (400, 300). The script is built in order on one clock `t`: `go X Y` moves
# the cursor from where it is to (X, Y) in steps of at most 6 counts (not accelerated), each its
# own input call, two in each 0.035 s; `press` holds the left button 0.3 s; `typed` types keys 0.35 s apart; `wait S` lets the
# server and the web data answer; `shot NAME` takes a screenshot. Nothing overlaps: a step begins
# where the one before it ended, so that no click falls into a move (which would drag the tablet).
script="0.5:move:0:0"
cx=400 cy=300 t=1.0
shots=() shot_names=()
go() {
  local x=$1 y=$2 sx sy n=0
  while [ "$cx" != "$x" ] || [ "$cy" != "$y" ]; do
    sx=$((x - cx)) sy=$((y - cy))
    [ "$sx" -gt 6 ] && sx=6
    [ "$sx" -lt -6 ] && sx=-6
    [ "$sy" -gt 6 ] && sy=6
    [ "$sy" -lt -6 ] && sy=-6
    script+=",$t:move:$sx:$sy"
    cx=$((cx + sx)) cy=$((cy + sy))
    n=$((n + 1))
    [ $((n % 2)) = 0 ] && t=$(add "$t" 0.035)
  done
  t=$(add "$t" 0.035)
}
wait_s() { t=$(add "$t" "$1"); }
press() { wait_s 0.2; script+=$(click "$t"); wait_s 0.6; }
at() { go "$1" "$2"; press; }  # at X Y: move there and click
# quick X Y: move there and click with press and release in one input call, so that both arrive in
# one buffered read of the game (a quick click, or any click in a slow frame).
quick() { go "$1" "$2"; wait_s 0.2; script+=",$t:click:0"; wait_s 0.6; }
typed() {  # typed SCANCODE...: one key every 0.35 s
  local k
  for k in "$@"; do
    script+=$(key "$t" "$k")
    wait_s 0.35
  done
  wait_s 0.3
}
scroll() { script+=",$t:wheel:$1"; wait_s 0.3; }  # scroll DELTA: the wheel, where the cursor is
shot() { shots+=(--screenshot "$t" "$(winpath "$work/$1.png")"); shot_names+=("$1"); wait_s 0.2; }
# Where the tablet's parts are with the tablet in its default place on the 800 x 600 display (read
# from the run's screenshots; English, the built-in font): the tiles, the home bar, the pages'
# buttons.
home=(400 580)
: "${TILE_VRIENDEN_X:=517}" "${TILE_VRIENDEN_Y:=393}" "${TILE_BEDRIJF_X:=281}" "${TILE_BEDRIJF_Y:=491}"
: "${TILE_BEHEER_X:=439}" "${TILE_BEHEER_Y:=491}"
: "${VRIENDEN_ACCEPT_X:=130}" "${VRIENDEN_ACCEPT_Y:=323}" "${VRIENDEN_DIRK_X:=125}" "${VRIENDEN_DIRK_Y:=304}"
: "${VRIENDEN_DM_X:=450}" "${VRIENDEN_DM_Y:=530}"
: "${BEDRIJF_ACCEPT_X:=366}" "${BEDRIJF_ACCEPT_Y:=292}"
: "${BEHEER_90_X:=232}" "${BEHEER_90_Y:=295}" "${BEHEER_REGEN_X:=213}" "${BEHEER_REGEN_Y:=443}"
: "${BEHEER_KLOK_X:=163}" "${BEHEER_KLOK_Y:=418}" "${BEHEER_VAST_X:=230}" "${BEHEER_VAST_Y:=418}"
: "${BEHEER_ZEG_X:=300}" "${BEHEER_ZEG_Y:=491}" "${BEHEER_DIRK_X:=120}" "${BEHEER_DIRK_Y:=538}"
: "${BEHEER_DIRK2_X:=120}" "${BEHEER_DIRK2_Y:=479}"
: "${BEHEER_DEMP_X:=473}" "${BEHEER_DEMP_Y:=520}" "${BEHEER_KICK_X:=108}" "${BEHEER_KICK_Y:=520}"
: "${BEHEER_BAN_X:=291}" "${BEHEER_BAN_Y:=520}" "${ZEKER_JA_X:=302}" "${ZEKER_JA_Y:=319}"

script+=$(key 1.2 0x0F)                    # Tab: open (lock screen)
t=2.2; shot vergrendeld
press; shot start                          # unlock
at "$TILE_VRIENDEN_X" "$TILE_VRIENDEN_Y"   # Vrienden: Dirk's request waits there
wait_s 1.5; shot vrienden
at "$VRIENDEN_ACCEPT_X" "$VRIENDEN_ACCEPT_Y"   # "Accepteren"
wait_s 3                                   # Dirk learns it and writes
at "$VRIENDEN_DIRK_X" "$VRIENDEN_DIRK_Y"   # Dirk in the list: his message
wait_s 1.5; shot vriend
at "$VRIENDEN_DM_X" "$VRIENDEN_DM_Y"       # the message field
typed 0x23 0x18 0x17 0x39 0x20 0x17 0x13 0x25 0x1C  # "hoi dirk" and Enter
wait_s 2; shot gesprek
at "${home[@]}"
at "$TILE_BEDRIJF_X" "$TILE_BEDRIJF_Y"     # Bedrijf: Dirk's invitation
wait_s 1.5; shot bedrijf
at "$BEDRIJF_ACCEPT_X" "$BEDRIJF_ACCEPT_Y" # "Accepteren"
wait_s 2.5; shot lid                       # a member of Dirk's company
wait_s 3; shot bedrijf_weg                 # and put out by Dirk
at "${home[@]}"
at "$TILE_BEHEER_X" "$TILE_BEHEER_Y"       # Beheer
wait_s 0.8; shot beheer
at "$BEHEER_90_X" "$BEHEER_90_Y"           # Begrenzer "90 km/u"
quick "$BEHEER_REGEN_X" "$BEHEER_REGEN_Y"  # Weer "Regen", a quick click
at "$BEHEER_KLOK_X" "$BEHEER_KLOK_Y"       # the time field: "2500" and "Vast" (refused)
typed 0x03 0x06 0x0B 0x0B
at "$BEHEER_VAST_X" "$BEHEER_VAST_Y"
wait_s 0.5; shot tijdfout
at "$BEHEER_ZEG_X" "$BEHEER_ZEG_Y"         # the announcement field
typed 0x25 0x18 0x31 0x2F 0x18 0x18 0x17 0x1C   # "konvooi" and Enter
# The tablet's cursor starts in the centre at every opening, the system's cursor stays where it
# is: both are brought to the centre first, so that they stay in step and the system's cursor never
# leaves the game window (a click outside takes the foreground, and the input with it, away).
go 400 300
script+=$(key "$t" 0x0F); wait_s 1.5       # Tab: closed, the announcement shows over the game
shot mededeling
script+=$(key "$t" 0x0F); wait_s 1         # open again: the lock screen, the cursor in the centre
cx=400 cy=300
press                                      # unlock
at "$TILE_BEHEER_X" "$TILE_BEHEER_Y"       # back to Beheer
wait_s 1
at "$BEHEER_DIRK_X" "$BEHEER_DIRK_Y"       # Dirk in the table
go 90 400; scroll -600                     # down to the actions under the table
wait_s 0.5; shot dirk
at "$BEHEER_DEMP_X" "$BEHEER_DEMP_Y"       # "Demp" (until lifted): Dirk's next line is refused
wait_s 2
at "$BEHEER_KICK_X" "$BEHEER_KICK_Y"       # "Kick": the confirmation
wait_s 0.5; shot zeker
at "$ZEKER_JA_X" "$ZEKER_JA_Y"             # "Ja"
wait_s 1.5; shot gekickt
wait_s 4                                   # Dirk comes back (a kick here lasts no minute)
shot terug
at "$BEHEER_DIRK2_X" "$BEHEER_DIRK2_Y"     # Dirk in the table again
go 90 400; scroll -600
wait_s 0.5; shot dirk2
at "$BEHEER_BAN_X" "$BEHEER_BAN_Y"         # "Ban" with "10 minuten": the confirmation
wait_s 0.5; shot zeker_ban
at "$ZEKER_JA_X" "$ZEKER_JA_Y"             # "Ja"
wait_s 1.5; shot verbannen
wait_s 3                                   # Dirk tries again and is refused
duration=$(add "$t" 2)

printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nweb=http://127.0.0.1:%s\r\nname=Anna\r\nsleutel=%s\r\nvdo=0\r\n' \
  "$udp" "$http" "$anna_key" >"$work/Vorlan/config.ini"
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_social_e2e_$$" \
  timeout 120 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --frame-clock --duration "$duration" \
  --script-after-log "$(winpath "$work/Vorlan/logs")" "[tablet] klaar" "${shots[@]}" --send-input "$script" \
  >"$work/standin.out" 2>&1
rc=$?

# Carla, a third player without rights, comes in after Anna's run: her core takes the speed limit
# and the rain that Anna set on the Beheer page from the server, and her tablet has no Beheer tile.
carla_key=c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0
mkdir -p "$work/carla/Vorlan"
printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nweb=http://127.0.0.1:%s\r\nname=Carla\r\nsleutel=%s\r\nvdo=0\r\n' \
  "$udp" "$http" "$carla_key" >"$work/carla/Vorlan/config.ini"
VORLAN_DOCUMENTS=$(winpath "$work/carla") VORLAN_SHM_SUFFIX="_social_e2e_$$_carla" \
  timeout 60 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --frame-clock --duration 7 \
  --script-after-log "$(winpath "$work/carla/Vorlan/logs")" "[tablet] klaar" \
  --screenshot 5.0 "$(winpath "$work/carla_thuis.png")" --send-input "0.5:move:0:0$(key 1.2 0x0F)$(click 2.4)" \
  >"$work/carla/standin.out" 2>&1
carla_rc=$?
cat "$work"/carla/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$work/carla/core.log"
python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
  "http://127.0.0.1:$http/sociaal.txt?sleutel=$anna_key" >"$work/sociaal_anna.txt" 2>&1
wait $talker_pid
talker_rc=$?
talker_pid=""
log="$work/core.log"
cat "$work"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$log"
echo "---- exit $rc; core log ([tablet], [chat], [sociaal], [beheer], [web]):"
grep -E '\[(tablet|chat|sociaal|beheer|web)\]' "$log" | sed 's/^/    /'
echo "---- Dirk:"
sed 's/^/    /' "$work/other/talker.out"
echo "---- dev server:"
sed 's/^/    /' "$work/devserver.out"
echo "---- Carla: exit $carla_rc; core log ([tablet], [beheer], [regels], [wereld]):"
grep -E '\[(tablet|beheer|regels|wereld)\]' "$work/carla/core.log" | sed 's/^/    /'
echo "---- Anna's social text after the run:"
sed 's/^/    /' "$work/sociaal_anna.txt"

[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
[ "$talker_rc" = 0 ] && pass "Dirk ended when he was banned" || fail "Dirk ended with $talker_rc"
d="$work/other/talker.out" s="$work/devserver.out"
check() { has "$1" "$2" && pass "$3" || fail "$3: no \"$2\""; }
check_re() { grep -qE -- "$2" "$1" && pass "$3" || fail "$3: no match for $2"; }
check "$log" "[beheer] tabblad Beheer zichtbaar (je bent admin)" "Anna, the admin, has the Beheer tile"
check "$d" "Dat mag alleen een beheerder." "Dirk's kick without rights is refused"
check "$s" "beheer-actie kick van #1 Dirk geweigerd: geen beheerder" "the server refused it by Dirk's rights"
check "$d" "Vriendverzoek aan Anna verstuurd." "Dirk's friend request went out"
check "$log" "[sociaal] verzoek vja (#0)" "Anna accepted on the Vrienden page"
check "$d" "Anna en jij zijn nu vrienden." "Dirk learned they are friends"
check "$log" "[sociaal] verzoek dm (#0)" "Anna sent a direct message"
check "$d" "Bericht van Anna: hoi dirk" "Anna's message reached Dirk"
check "$log" "[sociaal] verzoek bja (#0)" "Anna accepted the invitation on the Bedrijf page"
check "$d" "Anna is lid geworden van [DRK]." "Anna joined Dirk's company"
check "$s" "sociaal: #1 Dirk bkick" "Dirk expelled her"
check "$log" "[beheer] verzoek begrenzer \"90\"" "Anna set the speed limit"
check "$d" "regels: max 90," "the speed limit reached Dirk's plug-in"
check "$log" "[beheer] verzoek weer \"regen\"" "Anna set the weather"
check "$d" ", weer 1" "the rain reached Dirk's plug-in"
has "$log" "[beheer] verzoek tijd" && fail "the time 25:00 was sent" || pass "the time 25:00 was not sent"
check "$log" "[beheer] verzoek zeg \"konvooi\"" "Anna made an announcement"
check "$d" "chat 2 van #2: konvooi" "the announcement reached Dirk as one"
check "$log" "[beheer] verzoek kick naar #1 (Dirk)" "Anna kicked Dirk after the confirmation"
check "$d" "gekickt door de server: Gekickt door Anna" "Dirk was kicked"
check "$log" "[beheer] verzoek mute naar #1 (Dirk)" "Anna muted Dirk"
check "$d" "Je bent gedempt tot een beheerder het opheft." "Dirk learned he is muted"
check "$d" "Je bent gedempt: je chatregels gaan niet naar de anderen." "Dirk's chat line was kept from the others"
has "$log" "mag ik nog iets zeggen?" && fail "Dirk's muted line reached Anna" || pass "Dirk's muted line never reached Anna"
check "$d" "weer binnen" "Dirk came back after the kick"
check_re "$log" '\[beheer\] verzoek ban naar #[0-9]+ \(Dirk\)' "Anna banned Dirk after the confirmation"
check_re "$s" 'speler #[0-9]+ Dirk verbannen door #2 Anna \(10 minuten\)' "the ban lasts 10 minutes"
check "$d" "weer eruit door de server: Verbannen door Anna" "Dirk was put out by the ban"
check "$s" "geweigerd (gekickt): Verbannen door Anna (nog 10 minuten)" "Dirk's plug-in asked again and was refused"
check "$work/sociaal_anna.txt" "F	Dirk	[DRK] Dirk	0	0" "the server keeps Dirk, with his company's tag, as Anna's friend, now offline"
check "$work/sociaal_anna.txt" "	Hoi Anna, hier Dirk" "and Dirk's message to her"
check "$work/sociaal_anna.txt" "	hoi dirk" "and hers to him"

c="$work/carla/core.log"
[ "$carla_rc" = 0 ] && pass "Carla's stand-in exit 0" || fail "Carla's stand-in exit $carla_rc"
check "$c" "[regels] van de server: begrenzer 90 km/u" "Anna's speed limit reached Carla's core"
check_re "$c" '\[wereld\] van de server: .*weer 1' "Anna's rain reached Carla's core"
check "$work/carla/standin.out" "[standin] console: g_set_weather 1" "and her game got the rain"
check "$c" "[tablet] open" "Carla opened her tablet"
has "$c" "[beheer] tabblad Beheer zichtbaar" && fail "Carla, without rights, got the Beheer tile" ||
  pass "Carla, without rights, never had the Beheer tile"
shot_names+=(carla_thuis)

# The pictures, each looked for with its element's own pixels in its own place (the tablet in its
# default place on the 800 x 600 display): pixels FILE WxH+X+Y R,G,B -> how many are that colour.
pixels() {  # pixels FILE WxH+X+Y R,G,B [FUZZ%]
  convert "$1" -crop "$2" +repage -fuzz "${4:-10}%" -fill black +opaque "rgb($3)" -fill white -opaque "rgb($3)" \
    -colorspace gray -format '%[fx:mean*w*h]' info: 2>/dev/null
}
shows() {  # shows NAME WxH+X+Y R,G,B MIN|-MAX WHAT [FUZZ%]
  local n
  n=$(pixels "$work/$1.png" "$2" "$3" "${6:-10}")
  n=${n:-0}
  if [ "${4#-}" != "$4" ]; then
    awk -v n="$n" -v m="${4#-}" 'BEGIN { exit !(n <= m) }'
  else
    awk -v n="$n" -v m="$4" 'BEGIN { exit !(n >= m) }'
  fi && pass "$1.png: $5 ($n pixels)" || fail "$1.png: $5 ($n pixels)"
}
shows start 40x40+419+471 243,243,244 60 "Anna's home has the Beheer tile (its white sign)"
shows carla_thuis 40x40+419+471 243,243,244 -5 "Carla's home has none in its place"
shows gesprek 40x15+418+320 255,158,41 15 "her own line begins with the orange \"You:\""
shows lid 42x14+87+266 40,77,188 40 "Anna a member: the company's tag in its blue" 8
shows bedrijf_weg 42x14+87+266 40,77,188 -5 "put out: the page asks to found a company again" 8
shows tijdfout 282x14+88+433 255,107,97 50 "the time error in red under the time controls"
shows mededeling 155x14+322+182 236,148,41 60 "the announcement's orange title over the game"
shows zeker 300x12+250+262 41,74,122 2000 "the confirmation's title bar over the page" 3
shows dirk 300x12+250+262 41,74,122 -100 "which the page alone does not have" 3
shows zeker_ban 300x12+250+262 41,74,122 2000 "the ban's confirmation too" 3
for f in "${shot_names[@]}"; do
  [ -f "$work/$f.png" ] && pass "screenshot $f" || fail "no screenshot $f"
done
echo "social end-to-end: $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
