#!/usr/bin/env bash
# Makes throw-away publisher keys, signs update folders with vorlan_sign (one good, the others
# broken in one way each), serves them with one dev server on loopback and runs the test program
# with their places in VORLAN_TEST_UPDATE_*.
#
#   run_update_server.sh DEVSERVER SIGN WORK_DIR PROGRAM [ARGS...]
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
devserver=$1 sign=$2 work=$3
shift 3
for tool in "$devserver" "$sign"; do
  if [ ! -x "$tool" ]; then
    echo "FAIL: $tool missing (build the linux preset's vorlan_devserver and vorlan_sign first)"
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work/keys" "$work/cases" "$work/served/update"
chmod 700 "$work/keys"
publisher=$("$sign" keygen "$work/keys/publisher.pem") || exit 1
"$sign" keygen "$work/keys/other.pem" >/dev/null || exit 1

payload() {  # folder: the two files of an update
  mkdir -p "$1"
  head -c 3000 /dev/urandom >"$1/vorlan_launcher.exe"
  head -c 2000 /dev/urandom >"$1/vorlan_core.dll"
}
signed() {  # name key version
  payload "$work/cases/$1"
  "$sign" sign "$work/keys/$2.pem" "$work/cases/$1" "$3" >/dev/null || exit 1
}
signed goed publisher 122
signed lichaam publisher 122
printf 'x' | dd of="$work/cases/lichaam/vorlan_core.dll" bs=1 seek=100 conv=notrunc status=none
signed langer publisher 122
head -c 5000 /dev/urandom >>"$work/cases/langer/vorlan_launcher.exe"
signed lijst publisher 122
sed -i 's/ 2000 vorlan_core.dll/ 2001 vorlan_core.dll/' "$work/cases/lijst/lijst.txt"
signed anderesleutel other 122
signed oud publisher 121
sed -i 's/"version": 121/"version": 130/' "$work/cases/oud/manifest.json"
payload "$work/cases/ongetekend"
printf '{ "version": 122, "files": ["vorlan_launcher.exe", "vorlan_core.dll"] }\n' \
  >"$work/cases/ongetekend/manifest.json"
# An update without the launcher's own file would never raise the running version: not signed.
mkdir -p "$work/alleenbib"
head -c 2000 /dev/urandom >"$work/alleenbib/vorlan_core.dll"
if "$sign" sign "$work/keys/publisher.pem" "$work/alleenbib" 122 >/dev/null 2>&1; then
  echo "FAIL: vorlan_sign signed an update without vorlan_launcher.exe" >&2
  exit 1
fi
# Three files, as a release ships them, for the all-or-nothing installation.
mkdir -p "$work/cases/drie"
head -c 3000 /dev/urandom >"$work/cases/drie/vorlan_launcher.exe"
head -c 2000 /dev/urandom >"$work/cases/drie/vorlan_core.dll"
head -c 1000 /dev/urandom >"$work/cases/drie/vorlan_telemetry.dll"
"$sign" sign "$work/keys/publisher.pem" "$work/cases/drie" 122 >/dev/null || exit 1
# A manifest ahead of what the publisher signed (a stale mirror or a false announcement).
signed vooruit publisher 122
sed -i 's/"version": 122/"version": 999/' "$work/cases/vooruit/manifest.json"
# A manifest above the fetch limit.
signed groot publisher 122
{ printf '{ "version": 122, "files": ["vorlan_launcher.exe", "vorlan_core.dll"], "pad": "'
  head -c 70000 /dev/zero | tr '\0' 'x'
  printf '" }\n'; } >"$work/cases/groot/manifest.json"
mkdir -p "$work/cases/hoofdletters"
head -c 3000 /dev/urandom >"$work/cases/hoofdletters/VORLAN_Launcher.EXE"
"$sign" sign "$work/keys/publisher.pem" "$work/cases/hoofdletters" 130 >/dev/null || exit 1
signed onbedekt publisher 122
head -c 500 /dev/urandom >"$work/cases/onbedekt/extra.dll"
sed -i 's/"files": \[/"files": ["extra.dll", /' "$work/cases/onbedekt/manifest.json"

"$devserver" --bind 127.0.0.1 --udp 0 --http 0 --dir "$work/served" >"$work/devserver.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait 2>/dev/null' EXIT
devserver_ports "$work/devserver.out"

export VORLAN_TEST_UPDATE_WEB="http://127.0.0.1:$http"
export VORLAN_TEST_UPDATE_CASES="$work/cases"
export VORLAN_TEST_UPDATE_SERVED="$work/served"
export VORLAN_TEST_UPDATE_KEY="$publisher"
"$@"
rc=$?
[ $rc -ne 0 ] && sed 's/^/    dev server: /' "$work/devserver.out"
exit $rc
