#!/usr/bin/env bash
# bench/run click-latency: the audible click-to-sound time, for each host API that has an
# output: from a click on a file in the browser to its first non-silent frame at the device,
# plus the output latency the device reports, for a small file (held in memory) and a large
# one (streamed). The default device (ALSA, with the sound server behind it), and JACK: a
# JACK server of its own on the dummy driver is started when jackd is installed and none
# runs. Goals: under 30 ms on a desktop's default device, under 12 ms on JACK. Without a
# reachable sound server it runs on a private PulseAudio server with a null sink
# (scripts/with-servers.sh). The last line is the default device's figure.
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
JACK_PID=""
export JACK_NO_START_SERVER=1  # asking whether a server runs never starts one
if command -v jackd >/dev/null 2>&1 && ! jack_lsp >/dev/null 2>&1; then
  # A private server name: other JACK users on this machine are left alone.
  export JACK_DEFAULT_SERVER="srk-bench-$$"
  JACK_NO_AUDIO_RESERVATION=1 jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 \
    >"$BENCH_WORK/jackd.log" 2>&1 &
  JACK_PID=$!
  for _ in $(seq 1 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  jack_lsp >/dev/null 2>&1 || echo "click-latency: jackd did not start (see $BENCH_WORK/jackd.log); default only" >&2
fi
status=0
"$SRK_BUILD/bench/srk_bench_click_latency" "$SMALL" "$LARGE" 15 || status=$?
if [ -n "$JACK_PID" ]; then
  kill "$JACK_PID" 2>/dev/null || true
  wait "$JACK_PID" 2>/dev/null || true
fi
exit $status
