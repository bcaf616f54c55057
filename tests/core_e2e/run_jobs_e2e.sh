#!/usr/bin/env bash
# The jobs app in the game: the Windows stand-in game with its small economy (--economy) loads the
# real core under wine; the player opens the tablet, fetches the freight market, filters it by
# city, searches in capitals, sorts by reward and takes the best paid job. The stand-in then gives
# the player the job and a trailer that gets its parking spot half a second later, and the core
# plans the route; a second job is refused while that one is active, and the route is planned
# again by its button. Screenshots of every step stay in WORK_DIR for a person to look at; the
# checks read the core's log, the stand-in's output and the pictures.
#
#   run_jobs_e2e.sh STANDIN.exe CORE.dll WINE_RUN WORK_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 wine_run=$3 work=$4
rm -rf "$work"
mkdir -p "$work/Vorlan"

# The script's seconds count game frames from the core's "[tablet] klaar". The cursor starts at
# (400, 300); `go X Y` moves it from where it is to (X, Y) in steps of at most 6 counts (not
# accelerated), 0.04 s apart, from the script's clock `c` on, and `at X Y` clicks there; each step
# leaves `c` a moment after what it did. The tablet is at its default place at 800 x 600 with the
# built-in font (no fonts planted), where these places were read from screenshots.
script="0.5:move:0:0"
cx=400 cy=300 c=1.2
go() {
  local x=$1 y=$2 sx sy
  while [ "$cx" != "$x" ] || [ "$cy" != "$y" ]; do
    sx=$((x - cx)) sy=$((y - cy))
    [ "$sx" -gt 6 ] && sx=6
    [ "$sx" -lt -6 ] && sx=-6
    [ "$sy" -gt 6 ] && sy=6
    [ "$sy" -lt -6 ] && sy=-6
    script+=",$c:move:$sx:$sy"
    cx=$((cx + sx)) cy=$((cy + sy))
    c=$(add "$c" 0.04)
  done
}
at() { go "$1" "$2"; script+=$(click "$(add "$c" 0.2)"); c=$(add "$c" 1.0); }
press() { script+=$(key "$c" "$1"); c=$(add "$c" 0.45); }  # one key
shots=()
shot() { shots+=(--screenshot "$c" "$(winpath "$work/$1.png")"); c=$(add "$c" 0.3); }

tile=(282 297) fetch=(254 299) city=(195 324) search=(445 324) sort=(650 324)
second_item=373  # the second line of an open combo: Amsterdam, "Hoogste beloning"
first_take=(624 386) route_button=(675 321)

press 0x0F                        # Tab: the tablet opens on its lock screen
c=$(add "$c" 0.6)
script+=$(click "$c")             # unlock
c=$(add "$c" 1.2)
at "${tile[@]}"                   # the Jobs tile
shot leeg
at "${fetch[@]}"                  # "Jobs ophalen"
shot opgehaald
at "${city[@]}"                   # the city combo ...
shot steden
at "${city[0]}" "$second_item"    # ... Amsterdam
shot amsterdam
at "${city[@]}"                   # every city again
at "${city[0]}" 354
at "${search[@]}"                 # the search field: "APPL" in capitals
script+=",$c:keydown:0x2A"        # left shift held
c=$(add "$c" 0.3)
for k in 0x1E 0x19 0x19 0x26; do press "$k"; done
script+=",$c:keyup:0x2A"
c=$(add "$c" 0.6)
shot zoeken
for k in 0x0E 0x0E 0x0E 0x0E; do press "$k"; done  # Backspace: the search is empty again
at "${sort[@]}"                   # the sort combo ...
at "${sort[0]}" "$second_item"    # ... "Hoogste beloning"
shot beloning
at "${first_take[@]}"             # "Aannemen" on the best paid job
c=$(add "$c" 1.0)                 # the trailer gets its spot, the route is planned
shot aangenomen
at "${first_take[0]}" 405         # another job's "Aannemen", now disabled
shot geweigerd
at "${route_button[@]}"           # "Route opnieuw plannen"
shot route
duration=$(add "$c" 1.5)

printf '[Vorlan]\r\nname=Anna\r\nvdo=0\r\n' >"$work/Vorlan/config.ini"
VORLAN_DOCUMENTS=$(winpath "$work") VORLAN_SHM_SUFFIX="_jobs_e2e_$$" \
  timeout 80 "$wine_run" "$standin" --no-plugin --economy --core "$(winpath "$core")" \
  --window --fps 30 --load-wait 3 --frame-clock --duration "$duration" \
  --script-after-log "$(winpath "$work/Vorlan/logs")" "[tablet] klaar" "${shots[@]}" --send-input "$script" \
  >"$work/standin.out" 2>&1
rc=$?
log="$work/core.log"
cat "$work"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$log"
echo "---- exit $rc; core log ([jobs], [tablet]):"
grep -E '\[(jobs|tablet)\]' "$log" | sed 's/^/    /'
echo "---- stand-in:"
grep -F '[standin]' "$work/standin.out" | grep -vE 'screenshot|frame|dashboard|send-input|via buffer' |
  sed 's/^/    /'

s="$work/standin.out"
check() { has "$1" "$2" && pass "$3" || fail "$3: no \"$2\""; }
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
check "$log" "[jobs] 12 jobs bij 7 bedrijven in 6 steden" "the market was read from the stand-in's economy"
check "$log" "[jobs] voorbeeld: tree_et.amsterdam -> posped.berlin, apples, 655 km, beloning 30375" \
  "with the game's own reward (655 km x 45 + 900)"
check "$log" "[jobs] aannemen gevraagd: cars van posped.berlin naar fcp.paris (lijst: 1050 km)" \
  "the best paid job was taken (sorted by reward)"
check "$s" "[standin] job accepted: cars from posped.berlin to fcp.paris (1050 km)" "the game accepted it"
check "$s" "[standin] player's job: fcp.paris" "the stand-in's player has the job"
check "$s" "[standin] notice: je vracht wacht" "the game's cargo notice ran"
check "$log" "[jobs] route (trailer staat klaar):" "the route was planned once the trailer stood on its spot"
check "$s" "[standin] route planned to the trailer (on its spot), route counter 1" "the game planned it"
[ "$(count "$s" "[standin] job accepted:")" = 1 ] && pass "no second job while one is active" ||
  fail "more than one job accepted"
check "$log" "[jobs] route (knop):" "the route button planned it again"
check "$s" "route counter 2" "the game planned it a second time"
check "$log" "[jobs] Route opnieuw gepland." "the page said so"

for f in leeg opgehaald steden amsterdam zoeken beloning aangenomen geweigerd route; do
  [ -f "$work/$f.png" ] || fail "no screenshot $f"
done
# Pixel checks, each in the element's own place: the status line's green after the fetch; the city
# list open below its combo (its "Amsterdam" line is text over the popup, not over the table's
# header); the first row's "Aannemen" in the enabled buttons' blue before the take and greyed after.
share() {  # share FILE WxH+X+Y R G B -> the fraction of the area's pixels near that colour
  convert "$1" -crop "$2" +repage -fuzz 3% -fill white -opaque "rgb($3,$4,$5)" -fill black +opaque white \
    -format '%[fx:mean]' info: 2>/dev/null
}
more() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
greenish() {  # greenish FILE WxH+X+Y -> the fraction of the area's pixels that are clearly green
  convert "$1" -crop "$2" +repage -fx '(g-r>0.2 && g-b>0.2) ? 1 : 0' -format '%[fx:mean]' info: 2>/dev/null
}
status_green=$(greenish "$work/opgehaald.png" 270x14+283+292)
other_green=$(greenish "$work/leeg.png" 270x14+283+292)
echo "---- green of the status line after the fetch: $status_green (before: $other_green)"
more "$status_green" 0.05 && ! more "$other_green" 0.01 && pass "the status line is green after the fetch" ||
  fail "no green status line after the fetch"
changed() {  # changed A B WxH+X+Y -> the fraction of the area's pixels that differ
  local n
  convert "$1" -crop "$3" +repage "$work/a.png" && convert "$2" -crop "$3" +repage "$work/b.png" &&
    n=$(compare -metric AE -fuzz 3% "$work/a.png" "$work/b.png" null: 2>&1)
  rm -f "$work/a.png" "$work/b.png"
  awk -v n="${n%% *}" -v a="${3%%+*}" 'BEGIN { split(a, s, "x"); printf "%.3f", n / (s[1] * s[2]) }'
}
popup=$(changed "$work/opgehaald.png" "$work/steden.png" 210x130+92+346)
beside=$(changed "$work/opgehaald.png" "$work/steden.png" 100x130+480+380)
echo "---- pixels changed by opening the city list: $popup where it opens, $beside beside it"
more "$popup" 0.2 && ! more "$beside" 0.01 && pass "the city list opens below its combo" ||
  fail "no city list below the combo"
before=$(share "$work/beloning.png" 60x10+592+381 41 64 107)
after=$(share "$work/geweigerd.png" 60x10+592+400 31 47 79)
echo "---- the first row's button: $before enabled blue before, $after greyed blue after the take"
more "$before" 0.3 && more "$after" 0.3 && pass "the buttons are greyed while a job is active" ||
  fail "the first row's button is not greyed after the take"
echo "jobs end-to-end: $failures failure(s); screenshots in $work"
[ "$failures" = 0 ]
