#!/usr/bin/env bash
# The WinMM sound devices under wine against a sound server of their own: a private PulseAudio
# daemon (own runtime folder, no system or user configuration) with a silent speaker and a silent
# microphone, which wine's PulseAudio driver reaches through PULSE_SERVER. The test program asks
# for the devices to be unplugged by writing a file; this script then unloads them from the daemon
# and answers with another file. Everything is bounded and the daemon is stopped at the end.
# Usage: run_wine_audio.sh WINE_RUN TEST_EXE
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../support/vorlan_lib.sh"
wine_run=$1
test_exe=$2

dir=$(mktemp -d /tmp/vorlan-audio.XXXXXX)
test_pid=""
cleanup() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
  stop_pulseaudio
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/handshake"
start_pulseaudio "$dir/pulse" vorlan_test_speaker Vorlan-testluidspreker vorlan_test_mic Vorlan-testmicrofoon >&2 ||
  exit 1
export HOME="$dir/pulse/home"

# The test program sees the handshake folder through wine's Z: drive (the whole Unix tree).
export VORLAN_AUDIO_HANDSHAKE="Z:${dir}/handshake"
export VORLAN_AUDIO_SPEAKER=Vorlan-testluidspreker VORLAN_AUDIO_MICROPHONE=Vorlan-testmicrofoon
"$wine_run" "$test_exe" --gtest_brief=1 --gtest_filter='WavePulse.*' &
test_pid=$!

unplugged=0
for _ in $(seq 900); do  # 90 s at most
  kill -0 "$test_pid" 2>/dev/null || break
  if [ $unplugged = 0 ] && [ -e "$dir/handshake/unplug" ]; then
    unplugged=1
    for m in $(timeout 5 pactl list short modules | awk '/module-null-(sink|source)/ {print $1}'); do
      timeout 5 pactl unload-module "$m"
    done
    timeout 5 pactl list short sinks >"$dir/handshake/sinks-after"
    : >"$dir/handshake/unplugged"
  fi
  sleep 0.1
done
if kill -0 "$test_pid" 2>/dev/null; then
  echo "run_wine_audio: the test program did not finish in 90 s" >&2
  kill "$test_pid"
  wait "$test_pid"
  exit 1
fi
wait "$test_pid"
rc=$?
test_pid=""
if [ $rc != 0 ]; then
  echo "run_wine_audio: sound server log:" >&2
  tail -n 40 "$dir/pulse/daemon.log" >&2
fi
exit $rc
