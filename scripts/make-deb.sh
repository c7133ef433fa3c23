#!/usr/bin/env bash
# Builds the suite and its Debian package (soundrake-suite_VERSION_ARCH.deb) in the build
# folder that scripts/test.sh uses, installing what it needs on Debian 12 first.
# Install it with: sudo apt-get install ./build/soundrake-suite_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
(cd build && cpack -G DEB)
ls -1 "$PWD"/build/soundrake-suite_*.deb
