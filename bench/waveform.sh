#!/usr/bin/env bash
# bench/run waveform: see browser/audio/bench/waveform_bench.cpp for what is measured against what.
set -euo pipefail
exec "$SRK_BUILD/bench/srk_bench_waveform" "$BENCH_WORK"
