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
  openbox dbus x11-xserver-utils  # window manager, session bus, xmodmap for typing in tests
  desktop-file-utils appstream libxml2-utils policykit-1 dpkg-dev file  # install rules, desktop files, Debian package
  libtag1-dev libxcb1-dev ffmpeg mpv mpv-mpris  # Pulsewick: tags, active window, e2e player
  # installer window: movies (QtMultimedia over GStreamer), printing, PDF text for the print test
  qt6-multimedia-dev gstreamer1.0-plugins-good gstreamer1.0-libav poppler-utils
  # installer and installtool: pkexec starts installtool with administrator rights; the pkexec
  # end-to-end test runs polkitd and pkttyagent on a private system bus
  pkexec polkitd dbus-daemon
  # Mavlet: FFmpeg import and AAC export, inotify-tools for counting library writes in a test
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev inotify-tools
  libswscale-dev  # Mavlet: cover pictures in formats other than JPEG and PNG become PNG
  ccache  # shares compiled objects between clones and sanitizer builds
  libaubio-dev  # Soundrake: onset and tempo detection
  libebur128-dev libhnswlib-dev  # Soundrake: loudness, and the nearest-neighbour graph of the analysis index
  hydrogen aubio-tools  # bench tempo-outside: h2cli renders the outside set, aubio tempo is compared
  fluidsynth fluid-soundfont-gm timgm6mb-soundfont musescore-general-soundfont-small  # bench similar-devset: drum kits rendered for tuning the timbre vector
  libsqlite3-dev sqlite3 libxml2-dev  # Mavlet: Strawberry's database, Rhythmbox's XML library
  python3-mutagen atomicparsley  # independent readers of written tags in the tests
  strawberry rhythmbox  # the players whose libraries Mavlet keeps in step (end-to-end tests)
  rhythmbox-plugins  # Rhythmbox's MPRIS interface, through which Mavlet asks it to quit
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
