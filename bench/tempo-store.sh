#!/usr/bin/env bash
# bench/run tempo-store: see tapper/bench/tag_bench.cpp for what is measured against what.
set -euo pipefail
exec "$SRK_BUILD/bench/pw_bench_tag" "$BENCH_WORK"
