#!/usr/bin/env bash
# bench/run similar: "Find Similar" at 1,000,000 indexed timbre vectors (generated in clusters):
# the time of one query for the 10 nearest, and the memory the neighbour graph takes.
# Prints "similar value MS ms" (the mean query time; the goal is under 50 ms).
set -euo pipefail
N=${SIMILAR_COUNT:-1000000}
out=$(/usr/bin/time -f "peak memory %M kB" "$SRK_BUILD/bench/srk_bench_analysis" similar "$N" 1000 2>&1)
echo "$out" | grep -v "^similar value"
echo "$out" | sed -n 's/^similar value \([0-9.]*\) ms/similar value \1 ms/p'
