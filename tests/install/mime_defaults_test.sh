#!/usr/bin/env bash
# Installing the suite changes nothing about what opens a song or a folder where neither the
# user nor the desktop chose: with its entries beside a music player's and a file manager's
# in a scratch XDG_DATA_DIRS and no mimeapps.list default, GIO still picks the player for
# audio files and the file manager for folders. A user's own choice of Mavlet or Soundrake
# ("Open With Other Application", remembered) is taken as before.
# usage: mime_defaults_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SRC=$1 BUILD=$2
for tool in gio update-desktop-database; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
WORK=$(mktemp -d /tmp/srk-mime.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

P=$WORK/prefix
cmake --install "$BUILD" --prefix "$P" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

# One applications folder, as the Debian package and the distribution's players share
# /usr/share/applications: the suite's entries, a music player and a file manager. GIO loads
# an entry only when its program exists, so the others start a stand-in.
APPS=$WORK/share/applications
mkdir -p "$APPS" "$WORK/bin" "$WORK/home/config" "$WORK/home/data"
cp "$P"/share/applications/*.desktop "$APPS/"
printf '#!/bin/sh\nexit 0\n' >"$WORK/bin/stand-in" && chmod +x "$WORK/bin/stand-in"
if [ -f /usr/share/applications/mpv.desktop ]; then
  sed "s|^Exec=[^ ]*|Exec=$WORK/bin/stand-in|; s|^TryExec=.*|TryExec=$WORK/bin/stand-in|" \
    /usr/share/applications/mpv.desktop >"$APPS/mpv.desktop"
else
  printf '[Desktop Entry]\nType=Application\nName=mpv Media Player\nExec=%s %%U\nMimeType=%s\n' "$WORK/bin/stand-in" \
    'audio/mpeg;audio/flac;audio/x-flac;audio/x-wav;audio/wav;audio/x-aiff;audio/aiff;audio/ogg;audio/mp4;audio/x-m4a;' \
    >"$APPS/mpv.desktop"
fi
# Desktop ids of real file managers, both sorting after the suite's (as GIO, with no default,
# takes the first id that lists the type, ours would win).
for fm in org.gnome.Nautilus pcmanfm; do
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%U\nMimeType=inode/directory;\n' "$fm" "$WORK/bin/stand-in" \
    >"$APPS/$fm.desktop"
done
update-desktop-database "$APPS" || fail "update-desktop-database"

# Only the scratch folder is searched (the system's MIME database is borrowed), so that what
# is installed on this machine does not take part.
[ -d /usr/share/mime ] && ln -s /usr/share/mime "$WORK/share/mime"
gio_env=(env XDG_DATA_HOME="$WORK/home/data" XDG_DATA_DIRS="$WORK/share" XDG_CONFIG_HOME="$WORK/home/config"
         XDG_CONFIG_DIRS="$WORK/none" XDG_CURRENT_DESKTOP=X-Test)
default_for() { "${gio_env[@]}" gio mime "$1" 2>/dev/null | sed -n 's/^Default application for “[^”]*”: //p'; }
for type in audio/mpeg audio/flac audio/x-wav inode/directory; do
  got=$(default_for "$type")
  case $type in
    inode/directory) want="org.gnome.Nautilus.desktop" ;;
    *) want="mpv.desktop" ;;
  esac
  [ "$got" = "$want" ] || fail "$type opens with ${got:-nothing}, not $want"
done

# The entries themselves load in GIO: the user's choice of Mavlet for MP3 (as the file
# manager's "Open With Other Application" remembers it) makes Mavlet the default.
"${gio_env[@]}" gio mime audio/mpeg io.github.soundrake.Mavlet.desktop >/dev/null 2>&1 || fail "gio cannot set Mavlet for audio/mpeg"
got=$(default_for audio/mpeg)
[ "$got" = io.github.soundrake.Mavlet.desktop ] || fail "the user's choice of Mavlet is not taken: ${got:-nothing}"
"${gio_env[@]}" gio mime inode/directory io.github.soundrake.Soundrake.desktop >/dev/null 2>&1 || fail "gio cannot set Soundrake for folders"
got=$(default_for inode/directory)
[ "$got" = io.github.soundrake.Soundrake.desktop ] || fail "the user's choice of Soundrake is not taken: ${got:-nothing}"

[ $failures -eq 0 ] || exit 1
echo "mime defaults: ok"
