#!/usr/bin/env bash
# The WinMM sound devices under wine against a sound server of their own: a private PulseAudio
# daemon (own runtime folder, no system or user configuration) with a silent speaker and a silent
# microphone, which wine's PulseAudio driver reaches through PULSE_SERVER. The test program asks
# for the devices to be unplugged by writing a file; this script then unloads them from the daemon
# and answers with another file. Everything is bounded and the daemon is stopped at the end.
# Usage: run_wine_audio.sh WINE_RUN TEST_EXE
set -u
wine_run=$1
test_exe=$2

if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
  echo "run_wine_audio: pulseaudio and pactl are needed (scripts/setup installs them)" >&2
  exit 1
fi

dir=$(mktemp -d /tmp/vorlan-audio.XXXXXX)
daemon_pid=""
test_pid=""
cleanup() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
  if [ -n "$daemon_pid" ] && kill -0 "$daemon_pid" 2>/dev/null; then
    kill "$daemon_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$daemon_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$daemon_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/run" "$dir/home" "$dir/handshake"
chmod 700 "$dir/run"
socket="$dir/run/native"
cat >"$dir/daemon.pa" <<EOF
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=vorlan_test_speaker sink_properties=device.description=Vorlan-testluidspreker
load-module module-null-source source_name=vorlan_test_mic description=Vorlan-testmicrofoon
set-default-sink vorlan_test_speaker
set-default-source vorlan_test_mic
EOF

export XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" PULSE_SERVER="unix:$socket"
# -n: none of the machine's own configuration; no idle exit while the test sets up.
pulseaudio -n -F "$dir/daemon.pa" --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  --log-target=file:"$dir/daemon.log" &
daemon_pid=$!
ready=0
for _ in $(seq 100); do
  if timeout 2 pactl info >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$daemon_pid" 2>/dev/null || break
  sleep 0.1
done
if [ $ready != 1 ]; then
  echo "run_wine_audio: the sound server did not start" >&2
  cat "$dir/daemon.log" >&2
  exit 1
fi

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
  tail -n 40 "$dir/daemon.log" >&2
fi
exit $rc
