#!/usr/bin/env bash
# bench/run tag-insert: see converter/mpeg4/bench/tag_insert_bench.cpp for what is measured against what.
set -euo pipefail
exec "$SRK_BUILD/bench/mav_bench_tag_insert" "$BENCH_WORK"
