#!/usr/bin/env bash
# End-to-end: a destination on a full disk (a 256 KiB file system of its own, in a private mount
# namespace) is told as such, naming the folder; the source stays even with --delete-source, and
# nothing is left in the destination; the same when not even the unfinished file can be made (no
# free inode). From the command line, then in the window (screenshot of
# the message).
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
m2e_in_wm "$@"
m2e_begin "$@"
if ! unshare -m true 2>/dev/null; then
  echo "SKIP: no private mount namespace here (needs root)"
  exit 77
fi
S=$M2E_WORK/sources FULL=$M2E_WORK/full
mkdir -p "$S" "$FULL"
ffmpeg -loglevel error -f lavfi -i "anoisesrc=d=40:c=pink:r=44100:a=0.3" -ac 2 "$S/long.wav" || m2e_fail "source"
md5sum "$S/long.wav" >"$M2E_WORK/sources.md5"
TEXT="The destination disk is full."
DETAIL="There is no room left in “$FULL” for the converted file; the original is unchanged."

# convert_on MOUNT_OPTIONS WHAT: the command line converts into a fresh file system mounted with
# those options; it must fail telling the full disk, leave nothing there and keep the source.
convert_on() {
  unshare -m sh -c 'mount -t tmpfs -o "$5" tmpfs "$1" || exit 99
    "$2" --convert --delete-source --dest "$1" "$3" >"$4/out.txt" 2>"$4/err"; rc=$?
    ls -A "$1" >"$4/listing"; exit $rc' sh "$FULL" "$MAVLET" "$S/long.wav" "$M2E_WORK" "$1"
  local rc=$?
  [ "$rc" -eq 1 ] || m2e_fail "exit status $rc $2: $(cat "$M2E_WORK/out.txt")"
  grep -qF "$(printf 'failed\t%s\t%s %s' "$S/long.wav" "$TEXT" "$DETAIL")" "$M2E_WORK/out.txt" ||
    m2e_fail "not told that the disk is full $2: $(cat "$M2E_WORK/out.txt")"
  [ -s "$M2E_WORK/listing" ] && m2e_fail "left on the full disk $2: $(cat "$M2E_WORK/listing")"
  md5sum -c --quiet "$M2E_WORK/sources.md5" || m2e_fail "the source changed or went $2"
}
# On the command line: the disk fills while the file is written; and a disk with room but no free
# inode, where even the unfinished file cannot be made.
convert_on size=256k "on a full disk"
convert_on size=256k,nr_inodes=1 "with no free inode"

# In the window.
printf '[General]\nPdst=4\nPdss=%s\nPdor=true\nPitu=0\n' "$FULL" >"$XDG_CONFIG_HOME/Mavlet/Mavlet.ini"
: >"$M2E_WORK/err"
MAVLET_TRACE=1 QT_QPA_PLATFORM=xcb unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs "$1" || exit 99
  exec "$2" "$3"' sh "$FULL" "$MAVLET" "$S/long.wav" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
M2E_PID=$!
for _ in $(seq 1 300); do grep -q '^mavlet: error' "$M2E_WORK/err" && break; sleep 0.1; done
grep -qF "mavlet: error $TEXT | $DETAIL" "$M2E_WORK/err" || m2e_fail "the window did not tell the disk is full"
sleep 1
import -window root "$ART/mavlet-disk-full.png"
left=$(nsenter -t "$M2E_PID" -m ls -A "$FULL")
[ -z "$left" ] || m2e_fail "left on the full disk: $left"
DLG=$(xdotool search --sync --onlyvisible --name '^Mavlet$' | tail -1)
xdotool windowactivate --sync "$DLG" key Return
for _ in $(seq 1 100); do grep -q 'status Idle.' "$M2E_WORK/err" && break; sleep 0.1; done
kill -TERM "$M2E_PID"; wait "$M2E_PID"; M2E_PID=
md5sum -c --quiet "$M2E_WORK/sources.md5" || m2e_fail "the source changed or went"
echo "PASS: a full destination is told with its folder and keeps the source"
