#!/usr/bin/env bash
# Starts three dev servers on loopback for the connection test (an open one for one player, one
# that wants a newer client, one that wants a mods hash), hands their addresses to the test
# program in VORLAN_TEST_SERVER_OPEN / _VERSIE / _MODS, runs it and stops the servers.
#
#   run_with_devservers.sh DEVSERVER WORK_DIR PROGRAM [ARGS...]
set -u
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

port_of() {
  local udp=""
  for _ in $(seq 100); do
    udp=$(sed -nE 's/.*poorten udp=([0-9]+) http=.*/\1/p' "$work/$1.out" | head -n1)
    [ -n "$udp" ] && break
    sleep 0.1
  done
  [ -n "$udp" ] || { echo "FAIL: dev server $1 did not start" >&2; cat "$work/$1.out" >&2; exit 1; }
  echo "$udp"
}
export VORLAN_TEST_SERVER_OPEN="127.0.0.1:$(port_of open)"
export VORLAN_TEST_SERVER_VERSIE="127.0.0.1:$(port_of versie)"
export VORLAN_TEST_SERVER_MODS="127.0.0.1:$(port_of mods)"
"$@"
rc=$?
if [ $rc -ne 0 ]; then
  for s in open versie mods; do
    echo "---- dev server $s:"
    sed 's/^/    /' "$work/$s.out"
  done
fi
exit $rc
