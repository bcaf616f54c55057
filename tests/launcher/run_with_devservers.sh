#!/usr/bin/env bash
# Starts three dev servers on loopback for the connection test (an open one for one player, one
# that wants a newer client, one that wants a mods hash), hands their addresses to the test
# program in VORLAN_TEST_SERVER_OPEN / _VERSIE / _MODS, runs it and stops the servers.
#
#   run_with_devservers.sh DEVSERVER WORK_DIR PROGRAM [ARGS...]
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
devserver=$1 work=$2
shift 2
if [ ! -x "$devserver" ]; then
  echo "FAIL: no dev server at $devserver (build the linux preset's vorlan_devserver first)"
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
printf '{ "min_versie": 999 }\n' >"$work/versie.json"
printf '{ "mods_hash": "c0ffee0123456789" }\n' >"$work/mods.json"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null' EXIT
start() {
  local name=$1
  shift
  "$devserver" --bind 127.0.0.1 --udp 0 --http 0 "$@" >"$work/$name.out" 2>&1 &
  pids+=($!)
}
start open --name "Lus server" --max 1
start versie --config "$work/versie.json" --name "Nieuwe server"
start mods --config "$work/mods.json" --name "Mods server"

devserver_ports "$work/open.out"
export VORLAN_TEST_SERVER_OPEN="127.0.0.1:$udp"
devserver_ports "$work/versie.out"
export VORLAN_TEST_SERVER_VERSIE="127.0.0.1:$udp"
devserver_ports "$work/mods.out"
export VORLAN_TEST_SERVER_MODS="127.0.0.1:$udp"
"$@"
rc=$?
if [ $rc -ne 0 ]; then
  for s in open versie mods; do
    echo "---- dev server $s:"
    sed 's/^/    /' "$work/$s.out"
  done
fi
exit $rc
