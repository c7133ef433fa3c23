#!/usr/bin/env bash
# bench/run install: see installtool/bench/install_bench.cpp for what is measured against what.
set -euo pipefail
exec "$SRK_BUILD/bench/installer_bench" "$BENCH_WORK/install"
