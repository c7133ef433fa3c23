#!/usr/bin/env bash
# Installs the Debian 12 packages the suite needs, when missing, one list per purpose:
#   bash scripts/deps.sh             building and running the suite (the demo, the Debian package)
#   bash scripts/deps.sh --headless  that, and a virtual display and sound server (a demo without a display)
#   bash scripts/deps.sh --test      all of the above, and what the tests and checks use
# Packages already installed are left as they are (no upgrades), and recommendations are not
# pulled in. Add a package to the list of its purpose, with a comment.
set -euo pipefail

# Building the suite and running its programs: compilers and build tools, the libraries the
# programs link, and what the programs start at run time.
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  libsndfile1-dev libsoxr-dev portaudio19-dev libplist-dev
  libmpg123-dev  # Soundrake quiets the MP3 decoder libsndfile uses
  libgtest-dev libgmock-dev  # the test programs are part of every build
  libasound2-plugins  # sound through the desktop's sound server (PulseAudio, PipeWire) from ALSA
  python3  # the demo library generator, the installer's sample package
  help2man gzip dpkg-dev file  # manual pages from --help; the Debian package (cpack, dpkg-shlibdeps)
  libtag1-dev libxcb1-dev  # Pulsewick: tags, active window
  # installer window: movies (QtMultimedia over GStreamer), printing
  qt6-multimedia-dev gstreamer1.0-plugins-good gstreamer1.0-libav
  pkexec  # installer: starts installtool with administrator rights
  # Mavlet: FFmpeg import and AAC export
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libswscale-dev  # Mavlet: cover pictures in formats other than JPEG and PNG become PNG
  ccache  # shares compiled objects between clones and sanitizer builds
  libaubio-dev  # Soundrake: onset and tempo detection
  libsqlite3-dev libxml2-dev  # Mavlet: Strawberry's database, Rhythmbox's XML library
  libasound2-dev libjack-jackd2-dev  # Soundrake: ALSA's and JACK's messages kept quiet
  libhnswlib-dev  # Soundrake: the nearest-neighbour graph of the analysis index
  libebur128-dev  # Soundrake's tests: the reference its loudness meter is held to
)

# A private X server and sound server (scripts/with-servers.sh) where there is no display.
HEADLESS_PKGS=(
  xvfb xauth pulseaudio pulseaudio-utils dbus
)

# The tests, fuzzing and checks (scripts/test.sh): not needed to build or run the suite.
TEST_PKGS=(
  clang libclang-rt-14-dev  # libFuzzer and ThreadSanitizer builds
  libplist-utils  # plistutil: reads written property lists back
  xdotool x11-utils imagemagick  # typing, clicking, window facts and screenshots in end-to-end tests
  sox libsox-fmt-all attr  # reference audio tools; extended attributes (file comments)
  openbox x11-xserver-utils  # window manager, xmodmap for typing in tests
  desktop-file-utils appstream libxml2-utils  # validating desktop entries, metainfo and polkit actions
  lintian  # checking the Debian package
  ffmpeg mpv mpv-mpris  # reference converter; the music player of the Pulsewick end-to-end test
  poppler-utils  # PDF text for the installer's print test
  # the pkexec end-to-end test runs polkitd and pkttyagent on a private system bus
  policykit-1 polkitd dbus-daemon
  inotify-tools  # counting library writes in a Mavlet test
  acl  # installtool tests: a default ACL on the package's folder (setfacl)
  sqlite3  # reads Strawberry's database back
  jackd2  # a JACK server (-d dummy) for the output-device tests and the click-latency bench
  # bench similar-devset: drum kits rendered for tuning the timbre vector
  fluidsynth fluid-soundfont-gm timgm6mb-soundfont musescore-general-soundfont-small
  # more independent drum sources for it: two acoustic kits, an FM font, csound's GM font, freepats
  # (rendered with timidity), STK's raw drum waves; numpy for the script that fits the metric
  avldrums.lv2-soundfont opl3-soundfont csound-soundfont freepats timidity stk python3-numpy
  hydrogen aubio-tools  # bench tempo-outside: h2cli renders the outside set, aubio tempo is compared
  python3-mutagen atomicparsley  # independent readers of written tags in the tests
  acl  # setfacl: a file that an ACL lets the user write (Pulsewick Store tests)
  kid3-cli  # files tagged through TagLib for the Pulsewick tempo corpus test
  strawberry rhythmbox  # the players whose libraries Mavlet keeps in step (end-to-end tests)
  rhythmbox-plugins  # Rhythmbox's MPRIS interface, through which Mavlet asks it to quit
)

wanted=("${PKGS[@]}")
case "${1:-}" in
  "") ;;
  --headless) wanted+=("${HEADLESS_PKGS[@]}") ;;
  --test) wanted+=("${HEADLESS_PKGS[@]}" "${TEST_PKGS[@]}") ;;
  *) echo "usage: deps.sh [--headless | --test]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends --no-upgrade "${missing[@]}"
fi
