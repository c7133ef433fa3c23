#!/usr/bin/env bash
# bench/run click-latency: the audible click-to-sound time on the default sound device: from
# a click on a file in the browser to its first non-silent frame at the device, plus the
# output latency the device reports, for a small file (held in memory) and a large one
# (streamed). Goal: under 30 ms on a desktop's default device. Without a reachable sound
# server it runs on a private PulseAudio server with a null sink (scripts/with-servers.sh).
set -euo pipefail
if ! pactl info >/dev/null 2>&1 && [ -z "${SRK_CLICK_LATENCY_SERVER:-}" ]; then
  echo "click-latency: no sound server; using a private PulseAudio null sink" >&2
  SRK_CLICK_LATENCY_SERVER=1 exec bash "$SRK_ROOT/scripts/with-servers.sh" bash "$0" "$@"
fi
SMALL="$BENCH_WORK/click-small.wav"
LARGE="$BENCH_WORK/click-large.wav"
[ -f "$SMALL" ] || sox -n -r 44100 -c 2 -b 16 "$SMALL" synth 2 sine 440 vol 0.5
[ -f "$LARGE" ] || sox -n -r 44100 -c 2 -b 16 "$LARGE" synth 120 sine 440 vol 0.5
export XDG_CONFIG_HOME="$BENCH_WORK/click-config"
mkdir -p "$XDG_CONFIG_HOME"
exec "$SRK_BUILD/bench/srk_bench_click_latency" "$SMALL" "$LARGE" 15 2> >(grep -v -e '^ALSA lib' -e '[Jj]ack' >&2)
