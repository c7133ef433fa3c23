#!/usr/bin/env bash
# Installs the built suite into a temporary prefix and uses it as a user would: the installed
# Soundrake answers --info on a generated file, starts (offscreen) on a folder given on its
# command line with every resource found, and writes nothing under the prefix; every desktop
# entry, metainfo and polkit action in the source tree and the prefix validates.
# usage: install_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SRC=$1 BUILD=$2
WORK=$(mktemp -d /tmp/srk-install.XXXXXX)
PID=
cleanup() { [ -n "$PID" ] && kill "$PID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$WORK/err" ] && sed 's/^/  stderr: /' "$WORK/err" | tail -30 >&2; exit 1; }

P=$WORK/prefix
cmake --install "$BUILD" --prefix "$P" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log" >&2; fail "cmake --install"; }

# What a user of the installed Soundrake needs, where a desktop looks for it.
for f in bin/Soundrake share/soundrake/beep.aif share/soundrake/spinup.aif share/soundrake/TapPadKick.aif \
         "share/soundrake/Soundrake vocabulary.xml" "share/doc/soundrake-suite/Soundrake Manual.html" \
         share/applications/io.github.soundrake.Soundrake.desktop \
         share/metainfo/io.github.soundrake.soundrake.metainfo.xml \
         share/icons/hicolor/scalable/apps/io.github.soundrake.Soundrake.svg; do
  [ -e "$P/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$P/share/icons/hicolor/${size}x${size}/apps/io.github.soundrake.Soundrake.png" ] || fail "no ${size}px icon"
done
# The suite's other programs, each where a desktop and pkexec look for it.
for f in bin/Pulsewick share/applications/io.github.soundrake.Pulsewick.desktop \
         bin/Mavlet share/applications/io.github.soundrake.Mavlet.desktop share/mavlet/prefsbtn-n.png \
         bin/installer libexec/installtool libexec/uninstall share/installer/pictures \
         share/applications/io.github.soundrake.Installer.desktop; do
  [ -e "$P/$f" ] || fail "$f is not installed"
done
# polkitd reads actions only from /usr/share/polkit-1/actions: none is left in another prefix.
[ ! -e "$P/share/polkit-1" ] || fail "a polkit action was installed under $P, where polkitd never reads it"
# The entries start the programs by their installed paths: a session whose PATH lacks the
# prefix's bin/ (~/.local/bin before the next login) still launches them.
grep -qxF "Exec=$P/bin/Soundrake %F" "$P/share/applications/io.github.soundrake.Soundrake.desktop" \
  || fail "Soundrake's entry: $(grep '^Exec=' "$P/share/applications/io.github.soundrake.Soundrake.desktop")"
grep -qxF "Exec=$P/bin/installer --package %f" "$P/share/applications/io.github.soundrake.Installer.desktop" \
  && grep -qxF "TryExec=$P/bin/installer" "$P/share/applications/io.github.soundrake.Installer.desktop" \
  || fail "the installer's entry: $(grep 'Exec=' "$P/share/applications/io.github.soundrake.Installer.desktop")"
# An installed installer finds its window pictures and the installed installtool.
"$P/bin/installer" --unattended --package "$WORK/no-such-package" >"$WORK/inst.out" 2>&1
[ $? -eq 2 ] || fail "the installed installer did not refuse a missing package with exit 2: $(cat "$WORK/inst.out")"
frames=$(ls "$P"/share/soundrake/disc00*.jpg 2>/dev/null | wc -l)
[ "$frames" -eq 60 ] || fail "$frames disc frames installed, not 60"
for f in "$P"/bin/*; do [ -x "$f" ] && [ ! -d "$f" ] || fail "bin/ holds $(basename "$f"), which is not a program"; done

# The installed program answers on a generated file.
python3 - "$WORK/tone.wav" <<'PY' || fail "could not generate the test file"
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                           (int(8000 * math.sin(2 * math.pi * 440 * i / 48000)) for i in range(4800))))
PY
info=$(env -u SRK_RESOURCE_DIR "$P/bin/Soundrake" --info "$WORK/tone.wav") || fail "--info failed"
[ "$info" = "$WORK/tone.wav	playable	48000.00	2	16	WAVE	19200" ] || fail "--info said: $info"

# The installed program starts on a folder given on its command line, finds every resource
# and keeps its own files in the user's data folder, not under the prefix.
mkdir -p "$WORK/lib/Loops" && cp "$WORK/tone.wav" "$WORK/lib/Loops/"
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_STATE_HOME=$WORK/state XDG_CACHE_HOME=$WORK/cache
before=$(find "$P" -printf '%p %s %T@\n' | sort)
env -u SRK_RESOURCE_DIR SRK_TRACE=1 QT_QPA_PLATFORM=offscreen "$P/bin/Soundrake" "$WORK/lib/Loops" \
  >"$WORK/out" 2>"$WORK/err" &
PID=$!
deadline=$((SECONDS + 40))
until grep -q "soundrake: ready" "$WORK/err"; do
  kill -0 "$PID" 2>/dev/null || fail "the installed Soundrake ended before it was ready"
  [ $SECONDS -lt $deadline ] || fail "the installed Soundrake did not become ready"
  sleep 0.1
done
kill "$PID"; wait "$PID" 2>/dev/null; PID=
grep -F "soundrake: missing resource" "$WORK/err" && fail "resources missing in the installed program"
grep -qF "soundrake: listed /$WORK/lib/Loops (1 entries)" "$WORK/err" || fail "the folder given on the command line was not listed"
[ -d "$XDG_DATA_HOME/Soundrake" ] || fail "the installed program does not keep its files in \$XDG_DATA_HOME/Soundrake"
after=$(find "$P" -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "written under the prefix at run time: $(diff <(echo "$before") <(echo "$after") | grep '^>')"

bash "$SRC/tests/install/validate-desktop-files.sh" --installed "$P" "$SRC" || fail "desktop files"
echo "install: ok"
