#!/usr/bin/env bash
# The server's mods mounted by the real core into the stand-in game's file system under wine, and
# the profile check in an own home folder. Every run has its own documents folder, game folder (a
# copy of the stand-in with or without dlc_*.scs beside it) and mods.txt in the launcher's format;
# the checks read the stand-in's mount lines, game.log.txt and the core's log, and look at the
# warning's pixels in the screenshots.
#
#   run_mods_e2e.sh STANDIN.exe CORE.dll WINE_RUN WORK_DIR [LAUNCHER.exe DEVSERVER]
#
# With the launcher and the (native) dev server, one more run has mods.txt written by the
# launcher's "--mods-proef" from the dev server's mods.json.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
standin=$1 core=$2 wine_run=$3 work=$4 launcher=${5:-} devserver=${6:-}
run=setup
rm -rf "$work"
mkdir -p "$work/mods"

# A ZIP file with only a central directory and its end record: what the core reads of an archive.
zip_with() {  # zip_with FILE NAME...
  python3 - "$@" <<'PY'
import struct, sys
out, names = sys.argv[1], sys.argv[2:]
d = b""
for n in names:
    b = n.encode()
    d += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, len(b), 0, 0, 0, 0, 0, 0) + b
e = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(names), len(names), len(d), 0, 0)
open(out, "wb").write(d + e)
PY
}
zip_with "$work/mods/map.scs" "dlc_north/map/a.mbd" "DLC_east/b.sii" "def/c.sii"
zip_with "$work/mods/roads.scs" "def/roads.sii"

# play NAME DLC(yes|no) [stand-in options...]: leaves $dir, $out, $log, $glog and $rc.
play() {
  run=$1
  local dlc=$2
  shift 2
  dir="$work/$run"
  mkdir -p "$dir/Vorlan" "$dir/game"
  cp "$standin" "$dir/game/eurotrucks2.exe"
  [ "$dlc" = yes ] && echo dlc >"$dir/game/dlc_north.scs"
  printf '[Vorlan]\r\nserver=127.0.0.1:9\r\nname=Tester\r\n' >"$dir/Vorlan/config.ini"
  if [ -n "${mods_file:-}" ]; then
    cp "$mods_file" "$dir/Vorlan/mods.txt"
  else {
    echo "# Vorlan: mods voor de core, bovenaan wint (zoals de Mod Manager). De launcher schrijft dit."
    echo "hash=0123456789abcdef"
    if [ -n "${only_archive:-}" ]; then
      winpath "$only_archive"
    elif [ "${only_comments:-}" != yes ]; then
      winpath "$work/mods/roads.scs"
      winpath "$work/mods/gone.scs"
      winpath "$work/mods/map.scs"
      winpath "$work/mods/roads.scs"
      echo "profiel=promods|promods_beta"
    fi
  } | sed 's/$/\r/' >"$dir/Vorlan/mods.txt"
  fi
  VORLAN_DOCUMENTS=$(winpath "$dir") VORLAN_SHM_SUFFIX="_mods_e2e_$$_$run" \
    timeout 150 "$wine_run" "$dir/game/eurotrucks2.exe" --no-plugin --core "$(winpath "$core")" --game-files \
    --fps 20 --load-wait 2 "$@" >"$dir/standin.out" 2>&1
  rc=$?
  out="$dir/standin.out"
  log="$dir/core.log"
  cat "$dir"/Vorlan/logs/core_*.log 2>/dev/null | tr -d '\r' >"$log"
  echo "---- [$run] exit $rc; core log ([mods] and [profiel]):"
  grep -E '\[mods\]|\[profiel\]' "$log" | sed 's/^/    /'
  echo "---- [$run] stand-in:"
  grep -E '^\[standin\] (mount|profile|loading|game.log|screenshot|open_archive)' "$out" | sed 's/^/    /'
}
expect_line() { if has "$log" "$1"; then pass "log: $1"; else fail "log lacks: $1"; fi; }
expect_out() { if has "$out" "$1"; then pass "game: $1"; else fail "game lacks: $1"; fi; }
# The stand-in's mount lines into the mod pool, in order, paths cut to the file name.
mod_mounts() { tr -d '\r' <"$out" | sed -nE 's/^\[standin\] mount mod priority ([0-9]+): .*\\([^\\]+)$/\1 \2/p' | tr '\n' ';'; }
# The line number of the first stand-in line holding TEXT.
line_of() { grep -nF -- "$1" "$out" | head -n1 | cut -d: -f1; }

# ---- 1. DLCs in the game's folder: our archives follow the profile's DLC mount, last line first.
play dlc yes --duration 6
[ "$rc" = 0 ] && pass "stand-in exit 0" || fail "stand-in exit $rc"
expect_line "[mods] ontbreekt, overgeslagen: $(winpath "$work/mods/gone.scs")"
expect_line "[mods] $(winpath "$work/mods/map.scs"): submap dlc_north: DLC aanwezig, wordt gemount"
expect_line "[mods] $(winpath "$work/mods/map.scs"): submap DLC_east: DLC niet aanwezig, overgeslagen"
expect_line "[mods] 3 verplichte mod(s) in mods.txt"
expect_line "[mods] moment: bij de DLC-mount van het profiel"
expect_line "[mods] mounten bij de DLC-mount van het profiel (zoals de Mod Manager)"
expect_line "[mods] 3 van 3 gemount"
expect_line "[mods] game.log bevestigt 3 van 3 in de mod-pool"
got=$(mod_mounts)
want="1000 roads.scs;1001 map.scs;1001 map.scs (submap dlc_north);1002 roads.scs;"
[ "$got" = "$want" ] && pass "mod pool: $want" || fail "mod pool: '$got', wanted '$want'"
dlc_at=$(line_of "[standin] mount scs priority 100:") first_mod=$(line_of "[standin] mount mod ")
[ -n "$dlc_at" ] && [ -n "$first_mod" ] && [ "$first_mod" -gt "$dlc_at" ] &&
  pass "mounted right after the profile's DLC" || fail "mod mounts at line ${first_mod:-none}, DLC at ${dlc_at:-none}"
has "$out" "gone.scs" && fail "the missing archive reached the game" || pass "the missing archive never reached the game"
has "$log" "[profiel]" && fail "profile check without an own home" || pass "no profile check in the default home"

# ---- 2. No DLCs: right after the user pool, and no subfolder.
play nodlc no --duration 6
expect_line "[mods] moment: na de user-pool (geen dlc_*.scs in de gamemap)"
expect_line "[mods] mounten na de user-pool van de game"
expect_line "[mods] $(winpath "$work/mods/map.scs"): submap dlc_north: DLC niet aanwezig, overgeslagen"
expect_line "[mods] game.log bevestigt 3 van 3 in de mod-pool"
got=$(mod_mounts)
want="1000 roads.scs;1001 map.scs;1002 roads.scs;"
[ "$got" = "$want" ] && pass "mod pool: $want" || fail "mod pool: '$got', wanted '$want'"
user_at=$(line_of "[standin] mount user priority") first_mod=$(line_of "[standin] mount mod ")
[ -n "$user_at" ] && [ "$first_mod" = $((user_at + 1)) ] && pass "mounted right after the user pool" ||
  fail "mod mounts at line ${first_mod:-none}, user pool at ${user_at:-none}"

# ---- 3. A profile that loads without its DLC mount: the next mount of the game is the moment.
play nodlcmount yes --no-dlc-mount --profile 1:Gast:local --mount-user-at 0 --mount-later-at 4 --duration 7
expect_line "[mods] profiel geladen zonder DLC-mount: mounten na de volgende mount van de game"
expect_line "[mods] mounten na een mount van de game"
later_at=$(line_of "[standin] mount root priority 0:") first_mod=$(line_of "[standin] mount mod ")
[ -n "$later_at" ] && [ "$first_mod" = $((later_at + 1)) ] && pass "mounted right after the next mount" ||
  fail "mod mounts at line ${first_mod:-none}, the next mount at ${later_at:-none}"
expect_line "[mods] game.log bevestigt 3 van 3 in de mod-pool"

# ---- 4. Only comments and "hash=": nothing to do, no thread, no hook.
only_comments=yes play none no --duration 3
only_comments=no
expect_line "[mods] geen verplichte mods"
has "$log" "mount gehaakt" && fail "mount was hooked" || pass "mount not hooked"
has "$out" "[standin] mount mod" && fail "something reached the mod pool" || pass "nothing in the mod pool"

# ---- 5. A path with characters above 126 reaches the game in its short 8.3 form when there is one.
cp "$work/mods/roads.scs" "$work/mods/wegen_é.scs"
only_archive="$work/mods/wegen_é.scs" play shortname no --duration 4
only_archive=""
if grep -qE '^\[standin\] mount mod priority 1000: [ -~]+$' <(tr -d '\r' <"$out"); then
  pass "the game got a plain ASCII path: $(grep -a 'mount mod priority 1000' "$out" | tr -d '\r')"
else
  echo "    (no ASCII short form here: $(grep -a 'mount mod priority 1000' "$out" | tr -d '\r'))"
  if has "$log" "[mods] 1 van 1 gemount"; then pass "mounted with its own name"; else fail "not mounted"; fi
fi

# ---- 6. A game.log.txt left from an earlier run (this game writes none) confirms nothing.
run=stale
mkdir -p "$work/stale/Euro Truck Simulator 2"
{
  echo "log created on : Monday January 01 2024 @ 10:00:00"
  for f in roads map; do echo "00:00:01.000 : [fs] device $(winpath "$work/mods/$f.scs") mounted to mod pool."; done
  echo "00:00:01.000 : [fs] device base.scs mounted to scs pool."
  echo "00:00:01.000 : [fs] device home mounted to user pool."
} >"$work/stale/Euro Truck Simulator 2/game.log.txt"
play stale no --no-game-log --mount-user-at 33 --duration 38
expect_line "[mods] bestandssysteem draait (game draait 3"
expect_line "[mods] 3 van 3 gemount"
expect_line "[mods] game.log niet te lezen voor de controle"
has "$log" "[mods] game.log bevestigt" && fail "the stale log confirmed something" || pass "the stale log confirmed nothing"

# ---- 7. The profile check in an own home: a profile with saves that lacks the server's mods shows
#         the warning, loading a save anyway clears it, the log starts over and is followed, and a
#         new profile without saves is remembered (and accepted in the next game with saves).
home="$work/home"
profile() {  # profile FOLDER SAVES(yes|no)
  mkdir -p "$home/Euro Truck Simulator 2/profiles/$1"
  printf 'SiiNunit\n{\nuser_profile : _nameless.1 {\n active_mods: 0\n}\n}\n' \
    >"$home/Euro Truck Simulator 2/profiles/$1/profile.sii"
  if [ "$2" = yes ]; then mkdir -p "$home/Euro Truck Simulator 2/profiles/$1/save/1"; echo x >"$home/Euro Truck Simulator 2/profiles/$1/save/1/game.sii"; fi
}
profile 4F7564 yes     # "Oud"
profile 4E69657577 no  # "Nieuw"
play profile no -homedir "$(winpath "$home")" --window --duration 14 --profile 3:Oud:local \
  --screenshot 5 "$(winpath "$work/profile/warning.png")" --load-save-at 6 \
  --screenshot 8 "$(winpath "$work/profile/cleared.png")" --truncate-log-at 9 --profile 10.5:Nieuw:local
expect_line "[profiel] wacht aan: 1 lokaal-mod(s) moeten in het gekozen profiel staan"
expect_line "[profiel] LET OP Oud (4F7564): mist 1 van 1 lokaal-mods (promods) en heeft saves; laden laat de game crashen. Melding in beeld."
expect_line "[profiel] LET OP: save wordt toch geladen met een profiel dat niet past"
expect_line "[profiel] Nieuw (4E69657577): nieuw profiel zonder save, past (onthouden in"
expect_out "[standin] game.log.txt started over"
remembered=$(tr -d '\r' <"$home/Euro Truck Simulator 2/vorlan_profielen.txt" 2>/dev/null)
[ "$remembered" = "local|4E69657577" ] && pass "vorlan_profielen.txt: $remembered" || fail "vorlan_profielen.txt: '$remembered'"
# The warning's fill (RGB 60,8,8 at alpha 235 over the clear colour) inside its box, in its place
# of the shared layout (at 800 x 600 from y 340, below the notices' column).
shot="$work/profile/warning.png"
if [ -f "$shot" ]; then
  c=$(colour "$shot" 300 345)
  near "$c" 58 14 18 && pass "warning drawn at (300,345): $c" || fail "no warning at (300,345): $c"
  c=$(colour "$shot" 300 590)
  near "$c" 32 80 128 && pass "game visible below the warning: $c" || fail "below the warning: $c"
else
  fail "no screenshot with the warning"
fi
shot="$work/profile/cleared.png"
if [ -f "$shot" ]; then
  c=$(colour "$shot" 300 345)
  near "$c" 32 80 128 && pass "warning gone after the save load: $c" || fail "still drawn after the save load: $c"
else
  fail "no screenshot after the save load"
fi

profile 4E69657577 yes
play profile_again no -homedir "$(winpath "$home")" --duration 5 --profile 2:Nieuw:local
expect_line "[profiel] Nieuw (4E69657577): op deze server nieuw begonnen, past"

# ---- 8. mods.txt as the launcher writes it from a server's mods.json (two server mods, one local).
if [ -n "$launcher" ] && [ -x "$devserver" ]; then
  run=launcher
  served="$work/served"
  mkdir -p "$served/mods" "$work/workshop/227300/1234567"
  cp "$work/mods/map.scs" "$work/mods/roads.scs" "$served/mods/"
  zip_with "$work/workshop/227300/1234567/promods.scs" "def/promods.sii" "map/promods.mbd"
  sha() { sha256sum "$1" | cut -d' ' -f1; }
  size() { stat -c %s "$1"; }
  {
    echo '{"mods": ['
    echo " {\"naam\": \"Kaart\", \"bestand\": \"map.scs\", \"sha256\": \"$(sha "$served/mods/map.scs")\", \"bron\": \"server\", \"url\": \"/mods/map.scs\", \"grootte\": $(size "$served/mods/map.scs")},"
    echo " {\"naam\": \"Wegen\", \"bestand\": \"roads.scs\", \"sha256\": \"$(sha "$served/mods/roads.scs")\", \"bron\": \"server\", \"url\": \"/mods/roads.scs\", \"grootte\": $(size "$served/mods/roads.scs")},"
    echo " {\"naam\": \"ProMods\", \"bestand\": \"promods.scs\", \"sha256\": \"$(sha "$work/workshop/227300/1234567/promods.scs")\", \"bron\": \"lokaal\"}"
    echo ']}'
  } >"$served/mods.json"
  "$devserver" --bind 127.0.0.1 --udp 0 --http 0 --dir "$served" >"$work/devserver.out" 2>&1 &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null' EXIT
  devserver_ports "$work/devserver.out"
  mkdir -p "$work/launcher_docs" "$work/launcher_out"
  VORLAN_DOCUMENTS=$(winpath "$work/launcher_docs") timeout 120 "$wine_run" "$launcher" --mods-proef \
    "http://127.0.0.1:$http" "$(winpath "$work/launcher_mods")" "$(winpath "$work/launcher_out")" \
    "$(winpath "$work/workshop")" >"$work/launcher.out" 2>&1
  lrc=$?
  kill $server_pid 2>/dev/null
  wait $server_pid 2>/dev/null
  trap - EXIT
  echo "---- [launcher] --mods-proef exit $lrc; mods.txt:"
  sed 's/^/    /' "$work/launcher_out/mods.txt" 2>/dev/null
  [ "$lrc" = 0 ] && pass "the launcher prepared the mods" || fail "--mods-proef exit $lrc"
  mods_file="$work/launcher_out/mods.txt" play launcher no --duration 5
  mods_file=""
  expect_line "[mods] 3 verplichte mod(s) in mods.txt"
  expect_line "[mods] game.log bevestigt 3 van 3 in de mod-pool"
  got=$(mod_mounts)
  want="1000 promods.scs;1001 roads.scs;1002 map.scs;"
  [ "$got" = "$want" ] && pass "mod pool: $want" || fail "mod pool: '$got', wanted '$want'"
else
  echo "---- no launcher or dev server given: the run with the launcher's mods.txt is left out"
fi

run=""
echo "mods e2e: $failures failure(s)"
[ "$failures" = 0 ]
