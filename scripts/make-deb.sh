#!/usr/bin/env bash
# Builds the suite and its Debian package (soundrake-suite_VERSION_ARCH.deb) in the build
# folder that scripts/test.sh uses, installing what building it needs on Debian 12 first (not
# the test tools). The programs are built with Debian's hardening flags (SRK_HARDENING).
# Install it with: sudo apt-get install ./build/soundrake-suite_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSRK_HARDENING=ON >/dev/null
# What the package holds: the programs, their resources and manual pages.
programs=(Soundrake Mavlet Pulsewick installer installtool uninstall)
cmake --build build -j "$JOBS" --target "${programs[@]}" "${programs[@]/%/_man}"
(cd build && cpack -G DEB)
ls -1 "$PWD"/build/soundrake-suite_*.deb
if command -v lintian >/dev/null; then
  lintian build/soundrake-suite_*.deb || true
fi
