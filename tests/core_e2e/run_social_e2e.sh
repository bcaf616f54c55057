#!/usr/bin/env bash
# The friends, company and admin pages in the game, with a second player on the same server: the
# Windows stand-in game loads the real plug-in and core under wine against the real dev server as
# Anna, the server's admin; the other player is Dirk, without rights, at the keyboard of the native
# stand-in with the native plug-in (social_other_player). Dirk's admin action is refused; he asks
# Anna to be friends, she accepts on the Vrienden page, he writes, she answers; he founds a company
# and invites her, she joins on the Bedrijf page, he expels her; on the Beheer page she sets the
# speed limit and the weather, which reach Dirk's plug-in, makes an announcement, and kicks him
# after the confirmation. Screenshots of every page stay in WORK_DIR for a person to look at; the
# checks read the core's log, Dirk's output, the dev server's output and its social text.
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
"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --name "Proefserver" --admin "$anna_key" \
  --database "$work/sociaal.db" >"$work/devserver.out" 2>&1 &
server_pid=$!
other_pid="" talker_pid=""
cleanup() { for p in $talker_pid $other_pid $server_pid; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
trap cleanup EXIT
devserver_ports "$work/devserver.out"

# Dirk first, so that he is #1 and Anna #2.
printf '[Vorlan]\nserver=127.0.0.1:%s\nname=Dirk\nsleutel=%s\n' "$udp" "$dirk_key" >"$work/other/Vorlan/config.ini"
other_suffix="_social_e2e_$$_other"
VORLAN_DOCUMENTS="$work/other" VORLAN_SHM_SUFFIX="$other_suffix" timeout 110 "$native_standin" \
  --plugin "$native_plugin" --route loop --duration 100 --fps 30 >"$work/other/standin.out" 2>&1 &
other_pid=$!
VORLAN_SHM_SUFFIX="$other_suffix" timeout 110 "$other_player" Anna 2 105 >"$work/other/talker.out" 2>&1 &
talker_pid=$!
for _ in $(seq 100); do has "$work/devserver.out" "speler #1 Dirk toegelaten" && break; sleep 0.1; done

# The script's seconds count game frames from the core's "[tablet] klaar". The cursor starts at
# (400, 300); `go T X Y` moves it from where it is to (X, Y) in steps of at most 6 counts (not
# accelerated), 0.06 s apart, from T on; `t` is where the moves ended. The tablet is 720 x 480 at
# (40, 60); with the "Beheer" tile there are eleven tiles of 58 px: Vrienden (566, 315),
# Bedrijf (234, 429), Beheer (455, 429).
script="0.5:move:0:0"
cx=400 cy=300 t=0
go() {
  t=$1
  local x=$2 y=$3 sx sy
  while [ "$cx" != "$x" ] || [ "$cy" != "$y" ]; do
    sx=$((x - cx)) sy=$((y - cy))
    [ "$sx" -gt 6 ] && sx=6
    [ "$sx" -lt -6 ] && sx=-6
    [ "$sy" -gt 6 ] && sy=6
    [ "$sy" -lt -6 ] && sy=-6
    script+=",$t:move:$sx:$sy"
    cx=$((cx + sx)) cy=$((cy + sy))
    t=$(add "$t" 0.08)
  done
}
at() { go "$1" "$2" "$3"; script+=$(click "$(add "$t" 0.3)"); }  # at T X Y: move there and click
typed() {  # typed T SCANCODE...: one key every 0.35 s
  local s=$1 k
  shift
  for k in "$@"; do
    script+=$(key "$s" "$k")
    s=$(add "$s" 0.35)
  done
}
back=(80 102)  # "<  Terug"
# Where the pages' buttons are. The admin page's were read from a screenshot of the page with the
# tablet in its default place (English, the built-in font); the others are still to be read (their
# defaults click outside the tablet).
: "${VRIENDEN_ACCEPT_X:=780}" "${VRIENDEN_ACCEPT_Y:=590}" "${VRIENDEN_DIRK_X:=780}" "${VRIENDEN_DIRK_Y:=590}"
: "${BEDRIJF_ACCEPT_X:=780}" "${BEDRIJF_ACCEPT_Y:=590}"
: "${BEHEER_90_X:=208}" "${BEHEER_90_Y:=181}" "${BEHEER_REGEN_X:=190}" "${BEHEER_REGEN_Y:=329}"
: "${BEHEER_KLOK_X:=140}" "${BEHEER_KLOK_Y:=304}" "${BEHEER_VAST_X:=207}" "${BEHEER_VAST_Y:=304}"
: "${BEHEER_ZEG_X:=300}" "${BEHEER_ZEG_Y:=358}" "${BEHEER_DIRK_X:=100}" "${BEHEER_DIRK_Y:=405}"
: "${BEHEER_KICK_X:=780}" "${BEHEER_KICK_Y:=590}" "${ZEKER_JA_X:=780}" "${ZEKER_JA_Y:=590}"

script+=$(key 1.2 0x0F)                    # Tab: open (lock screen)
script+=$(click 2.4)                       # unlock
at 3.6 566 315                             # Vrienden: Dirk's request waits there
at 9.0 "$VRIENDEN_ACCEPT_X" "$VRIENDEN_ACCEPT_Y"   # "Accepteren"
at 14.0 "$VRIENDEN_DIRK_X" "$VRIENDEN_DIRK_Y"      # Dirk in the list: his message
typed 17.0 0x23 0x18 0x17 0x39 0x20 0x17 0x13 0x25 0x1C  # "hoi dirk" and Enter
at 24.0 "${back[@]}"
at 26.0 234 429                            # Bedrijf: Dirk's invitation
at 30.0 "$BEDRIJF_ACCEPT_X" "$BEDRIJF_ACCEPT_Y"    # "Accepteren"
at 38.0 "${back[@]}"
at 40.0 455 429                            # Beheer
at 43.0 "$BEHEER_90_X" "$BEHEER_90_Y"      # Begrenzer "90 km/u"
at 46.0 "$BEHEER_REGEN_X" "$BEHEER_REGEN_Y"  # Weer "Regen"
at 48.0 "$BEHEER_KLOK_X" "$BEHEER_KLOK_Y"  # the time field: "2500" and "Vast" (refused)
typed 49.0 0x03 0x06 0x0B 0x0B
at 51.5 "$BEHEER_VAST_X" "$BEHEER_VAST_Y"
at 54.0 "$BEHEER_ZEG_X" "$BEHEER_ZEG_Y"    # the announcement field
typed 55.0 0x25 0x18 0x31 0x2F 0x18 0x17 0x1C   # "konvooi" and Enter
at 59.0 "$BEHEER_DIRK_X" "$BEHEER_DIRK_Y"  # Dirk in the table
at 61.0 "$BEHEER_KICK_X" "$BEHEER_KICK_Y"  # "Kick": the confirmation
at 65.0 "$ZEKER_JA_X" "$ZEKER_JA_Y"        # "Ja"

shots=()
for s in "2.2 vergrendeld" "2.9 start" "8.5 vrienden" "13.5 vriend" "23.5 gesprek" "29.5 bedrijf" "37.5 lid" \
  "42.5 beheer" "53.5 tijdfout" "58.0 mededeling" "64.5 zeker" "69.0 gekickt"; do
  set -- $s
  shots+=(--screenshot "$1" "$(winpath "$work/$2.png")")
done
printf '[Vorlan]\r\nserver=127.0.0.1:%s\r\nweb=http://127.0.0.1:%s\r\nname=Anna\r\nsleutel=%s\r\nvdo=0\r\n' \
  "$udp" "$http" "$anna_key" >"$work/Vorlan/config.ini"
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_social_e2e_$$" \
  timeout 110 "$wine_run" "$standin" --plugin "$(winpath "$plugin")" --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --frame-clock --duration 72 \
  --script-after-log "$(winpath "$work/Vorlan/logs")" "[tablet] klaar" "${shots[@]}" --send-input "$script" \
  >"$work/standin.out" 2>&1
rc=$?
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
echo "---- Anna's social text after the run:"
sed 's/^/    /' "$work/sociaal_anna.txt"

[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
[ "$talker_rc" = 0 ] && pass "Dirk ended when he was kicked" || fail "Dirk ended with $talker_rc"
d="$work/other/talker.out" s="$work/devserver.out"
check() { has "$1" "$2" && pass "$3" || fail "$3: no \"$2\""; }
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
check "$d" "gekickt door de server" "Dirk was kicked"
check "$work/sociaal_anna.txt" "F	Dirk	Dirk	0	0" "the server keeps Dirk as Anna's friend, now offline"
check "$work/sociaal_anna.txt" "M	Dirk	" "and their messages"

for f in vergrendeld start vrienden vriend gesprek bedrijf lid beheer tijdfout mededeling zeker gekickt; do
  [ -f "$work/$f.png" ] && pass "screenshot $f" || fail "no screenshot $f"
done
echo "social end-to-end: $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
