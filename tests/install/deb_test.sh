#!/usr/bin/env bash
# Builds the Debian package from this build folder (as scripts/make-deb.sh does) and reads it
# back: its control fields, dependencies on the real libraries worked out by dpkg-shlibdeps,
# and its contents (programs, resources, desktop entries, metainfo, icons, all under /usr).
# The unpacked tree is then checked as an install: the files validate and the stripped
# program answers --info.
# usage: deb_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SRC=$1 BUILD=$2
WORK=$(mktemp -d /tmp/srk-deb.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

(cd "$BUILD" && cpack -G DEB -B "$WORK") >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log" >&2; fail "cpack"; }
debs=("$WORK"/soundrake-suite_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single soundrake-suite_*.deb: $(ls "$WORK")"
deb=${debs[0]}
version=$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
[ "$(basename "$deb")" = "soundrake-suite_${version}_$(dpkg --print-architecture).deb" ] || fail "package file $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = soundrake-suite ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project $version"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsndfile1 libsoxr0 libportaudio2 libplist3 libtag1v5 pkexec libavformat59 libavcodec59; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib"
done

dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' >"$WORK/contents"
for f in ./usr/bin/Soundrake ./usr/share/soundrake/beep.aif ./usr/share/soundrake/disc0060.jpg \
         "./usr/share/soundrake/Soundrake vocabulary.xml" "./usr/share/doc/soundrake-suite/Soundrake Manual.html" \
         ./usr/share/applications/io.github.soundrake.Soundrake.desktop \
         ./usr/share/metainfo/io.github.soundrake.soundrake.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/io.github.soundrake.Soundrake.svg \
         ./usr/share/icons/hicolor/48x48/apps/io.github.soundrake.Soundrake.png \
         ./usr/bin/Mavlet ./usr/share/applications/io.github.soundrake.Mavlet.desktop \
         ./usr/bin/Pulsewick ./usr/share/applications/io.github.soundrake.Pulsewick.desktop \
         ./usr/bin/installer ./usr/libexec/installtool ./usr/libexec/uninstall \
         ./usr/share/polkit-1/actions/io.github.soundrake.installtool.policy \
         ./usr/share/doc/soundrake-suite/copyright ./usr/share/doc/soundrake-suite/changelog.gz \
         ./usr/share/man/man1/Soundrake.1.gz ./usr/share/man/man1/Mavlet.1.gz ./usr/share/man/man1/Pulsewick.1.gz \
         ./usr/share/man/man1/installer.1.gz ./usr/share/man/man1/installtool.1.gz ./usr/share/man/man1/uninstall.1.gz; do
  grep -qxF "$f" "$WORK/contents" || fail "the package lacks $f"
done
outside=$(grep -vE '^\./(usr(/|$))?$' "$WORK/contents" | grep -v '^\./usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

dpkg-deb -x "$deb" "$WORK/root"
file -b "$WORK/root/usr/bin/Soundrake" | grep -q "stripped" && ! file -b "$WORK/root/usr/bin/Soundrake" | grep -q "not stripped" \
  || fail "the packaged program keeps its debugging sections"
python3 -c 'import wave,sys; w=wave.open(sys.argv[1],"wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050); w.writeframes(bytes(200)); w.close()' "$WORK/t.wav"
info=$(env -u SRK_RESOURCE_DIR "$WORK/root/usr/bin/Soundrake" --info "$WORK/t.wav") || fail "the packaged program fails --info"
[ "$info" = "$WORK/t.wav	playable	22050.00	1	16	WAVE	200" ] || fail "--info said: $info"
bash "$SRC/tests/install/validate-desktop-files.sh" --installed "$WORK/root/usr" || fail "desktop files in the package"
grep -qxF "Exec=/usr/bin/Soundrake %F" "$WORK/root/usr/share/applications/io.github.soundrake.Soundrake.desktop" \
  || fail "the packaged entry: $(grep '^Exec=' "$WORK/root/usr/share/applications/io.github.soundrake.Soundrake.desktop")"
# A build with SRK_HARDENING (as scripts/make-deb.sh makes the package) has the distribution's
# hardening: read-only relocations bound at start (BIND_NOW), position-independent, fortified
# libc calls.
if grep -qx 'SRK_HARDENING:BOOL=ON' "$BUILD/CMakeCache.txt"; then
for p in usr/bin/Soundrake usr/bin/Mavlet usr/bin/Pulsewick usr/bin/installer usr/libexec/installtool usr/libexec/uninstall; do
  dyn=$(readelf -d "$WORK/root/$p")
  grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dyn" || fail "$p is not linked with -z now"
  readelf -lW "$WORK/root/$p" | grep -q GNU_RELRO || fail "$p has no RELRO segment"
  readelf -hW "$WORK/root/$p" | grep -q 'DYN (' || fail "$p is not position-independent"
done
readelf -sW --dyn-syms "$WORK/root/usr/bin/Soundrake" | grep -q '__[a-z_]*_chk@' || fail "Soundrake calls no fortified libc function"
else
  echo "not checked: the hardening of a build without SRK_HARDENING"
fi

# What a distribution checks: lintian, with no error and no warning (informational tags are
# printed, not failed on).
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 --display-info "$deb" >"$WORK/lintian" 2>&1
  cat "$WORK/lintian"
  ! grep -qE '^[EW]: ' "$WORK/lintian" || fail "lintian reports errors or warnings"
else
  fail "lintian is missing (scripts/deps.sh --test installs it)"
fi
echo "deb: ok ($(du -h "$deb" | cut -f1), $(wc -l <"$WORK/contents") entries)"
