#!/usr/bin/env bash
# Installs the Debian 12 packages the suite needs to build, test and run, when missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  libsndfile1-dev libsoxr-dev portaudio19-dev libplist-dev libplist-utils
  libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-utils imagemagick
  pulseaudio pulseaudio-utils libasound2-plugins
  sox libsox-fmt-all attr python3
  openbox dbus
  # Mavlet: FFmpeg import and AAC export, ffmpeg/ffprobe for its tests, mpv with MPRIS for the quit test
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg mpv mpv-mpris
  inotify-tools desktop-file-utils  # Mavlet: counting library writes; checking the desktop entry
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
