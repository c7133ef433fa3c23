#!/usr/bin/env bash
# End-to-end: `--update-library --delete-source` never loses a source.
# 1. A library that names two of three sources, written fine: every new file and its folder are
#    flushed to disk before anything relies on them, and the two named sources are deleted only
#    after the library file has been replaced (traced system calls, in their order).
# 2. The same with the library's folder read-only: the batch fails with "An error occurred while
#    updating the iTunes Music Library.", both named sources stay (with their new files beside the
#    unchanged library), the unnamed one is converted and deleted as asked. Run as the test user
#    srk-mav-test when run as root, whom a read-only folder does not stop.
# 3. A variable bit rate MP3 without a Xing header converts and goes (below).
# 4. A new file that cannot be flushed to disk (fsync fails with EIO, injected by strace) is never
#    entered in the library: the library still names its source, which stays, while the other
#    named source is repointed and deleted as usual.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
SRC=$1 MAVLET=$2
. "$SRC/converter/app/tests/e2e_lib.sh"
m2e_setup
LIBDIR=$XDG_MUSIC_DIR/iTunes
LIB="$LIBDIR/iTunes 4 Music Library"
LIBTEXT="An error occurred while updating the iTunes Music Library."

# prepare NAME: sources under $M2E_WORK/NAME, a library naming the first two, an empty out folder.
prepare() {
  D=$M2E_WORK/$1 OUT=$M2E_WORK/$1-out
  rm -rf "$LIBDIR"
  mkdir -p "$OUT"
  m2e_songs_and_library "$D" "$LIB"
}

# line CALL TEXT: the number of the first line of the trace with a finished call CALL whose
# arguments hold TEXT (fixed text), 0 when none; lines after AFTER when given.
line() {
  grep -nF -- "$2" "$M2E_WORK/trace" | grep -F -- " $1(" | grep -v -e 'resumed>' -e 'unfinished' |
    awk -F: -v after="${3:-0}" '$1 > after { print $1; found = 1; exit } END { if (!found) print 0 }'
}

# 1. Written fine: the order on disk.
prepare ok
strace -f -y -qq -o "$M2E_WORK/trace" -e trace=fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2 \
  "$MAVLET" --convert --update-library --delete-source --dest "$OUT" "$D/first song.wav" "$D/second.wav" \
  "$D/third.wav" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" || m2e_fail "conversion failed: $(cat "$M2E_WORK/out.txt")"
[ "$(grep -c '^converted' "$M2E_WORK/out.txt")" -eq 3 ] || m2e_fail "not all converted: $(cat "$M2E_WORK/out.txt")"
[ -z "$(ls -A "$D")" ] || m2e_fail "sources left: $(ls -A "$D")"
grep -aq "file://$OUT/first%20song.m4a" "$LIB" || m2e_fail "the library does not point at the new file"
libwrite=$(line rename "iTunes 4 Music Library\")")
[ "$libwrite" -gt 0 ] || m2e_fail "no replacement of the library in the trace: $(cat "$M2E_WORK/trace")"
for n in "first song" second third; do
  synced=$(line fsync "<$OUT/$n.m4a>)")
  [ "$synced" -gt 0 ] || m2e_fail "$n.m4a was never flushed"
  dirsynced=$(line fsync "<$OUT>)" "$synced")
  [ "$dirsynced" -gt 0 ] || m2e_fail "the folder of $n.m4a was never flushed after it"
  gone=$(line unlink "\"$D/$n.wav\"")
  [ "$gone" -gt "$dirsynced" ] || m2e_fail "$n.wav deleted (line $gone) before its result was on disk (line $dirsynced)"
  if [ "$n" != third ]; then
    [ "$synced" -lt "$libwrite" ] || m2e_fail "the library points at $n.m4a before it is on disk"
    [ "$gone" -gt "$libwrite" ] || m2e_fail "$n.wav deleted (line $gone) before the library was written (line $libwrite)"
  fi
done

# 2. The library cannot be written.
prepare readonly
RUN=()
if [ "$(id -u)" -eq 0 ]; then
  id srk-mav-test >/dev/null 2>&1 || useradd --system --no-create-home srk-mav-test || m2e_fail "no test user"
  chown -R srk-mav-test "$M2E_WORK"
  RUN=(setpriv --reuid=srk-mav-test --regid="$(id -g srk-mav-test)" --clear-groups)
fi
chmod 555 "$LIBDIR"
"${RUN[@]}" "$MAVLET" --convert --update-library --delete-source --dest "$OUT" "$D/first song.wav" "$D/second.wav" \
  "$D/third.wav" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err"
rc=$?
chmod 755 "$LIBDIR"
[ "$rc" -eq 1 ] || m2e_fail "exit status $rc with a library that cannot be written: $(cat "$M2E_WORK/out.txt")"
for n in "first song" second; do
  grep -qxF "$(printf 'failed\t%s\t%s' "$D/$n.wav" "$LIBTEXT")" "$M2E_WORK/out.txt" ||
    m2e_fail "$n.wav not reported as failed: $(cat "$M2E_WORK/out.txt")"
  [ -f "$D/$n.wav" ] || m2e_fail "$n.wav was deleted though the library still names it"
  m2e_check_result "$D/$n.wav" "$OUT/$n.m4a"
done
grep -qxF "$(printf 'converted\t%s\t%s' "$D/third.wav" "$OUT/third.m4a")" "$M2E_WORK/out.txt" ||
  m2e_fail "third.wav not converted: $(cat "$M2E_WORK/out.txt")"
[ -e "$D/third.wav" ] && m2e_fail "third.wav, not in the library, was kept though deletion was asked"
cmp -s "$LIB" "$M2E_WORK/original" || m2e_fail "the library changed"
[ -z "$(ls -A "$LIBDIR" | grep -v -e '^iTunes 4 Music Library$')" ] || m2e_fail "left in the library's folder: $(ls -A "$LIBDIR")"
# 3. An MP3 of variable bit rate without a Xing header: its header promises about four times its
# real 40 s (quiet first frames, dense later ones). The result holds the 40 s decoded, which is
# what counts: it is accepted and the source deleted as asked.
V=$M2E_WORK/vbr
mkdir -p "$V"
ffmpeg -loglevel error -f lavfi -i "anullsrc=r=44100:cl=stereo:d=8" -f lavfi -i "anoisesrc=d=32:c=pink:r=44100:a=0.3" \
  -filter_complex "[0][1]concat=n=2:v=0:a=1" -ac 2 -c:a libmp3lame -q:a 0 -write_xing 0 "$V/vbr.mp3" || m2e_fail "mp3"
estimate=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$V/vbr.mp3")
awk -v e="$estimate" 'BEGIN { exit !(e > 60) }' || m2e_fail "the fixture's header is not misleading ($estimate s)"
"$MAVLET" --convert --delete-source --dest "$V" "$V/vbr.mp3" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" ||
  m2e_fail "the Xing-less MP3 was refused: $(cat "$M2E_WORK/out.txt")"
[ -e "$V/vbr.mp3" ] && m2e_fail "the Xing-less MP3 was kept though deletion was asked"
b=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$V/vbr.m4a")
awk -v b="$b" 'BEGIN { d = b - 40; if (d < 0) d = -d; exit !(d < 0.2) }' || m2e_fail "vbr.m4a lasts $b s, not 40 s"

# 4. The flush of one new file fails.
prepare unflushed
strace -f -qq -o /dev/null -P "$OUT/first song.m4a" -e trace=fsync -e inject=fsync:error=EIO \
  "$MAVLET" --convert --update-library --delete-source --dest "$OUT" "$D/first song.wav" "$D/second.wav" \
  "$D/third.wav" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err"
rc=$?
[ "$rc" -eq 1 ] || m2e_fail "exit status $rc when a new file could not be flushed: $(cat "$M2E_WORK/out.txt")"
grep -q "^failed$(printf '\t')$D/first song.wav" "$M2E_WORK/out.txt" ||
  m2e_fail "first song.wav not reported as failed: $(cat "$M2E_WORK/out.txt")"
[ -f "$D/first song.wav" ] || m2e_fail "first song.wav was deleted though its new file was not on disk"
grep -aq "file://$D/first%20song.wav" "$LIB" || m2e_fail "the library no longer names the kept first song.wav"
grep -aq "first%20song.m4a" "$LIB" && m2e_fail "the library points at a new file that was not flushed"
grep -aq "file://$OUT/second.m4a" "$LIB" || m2e_fail "the library does not point at second.m4a"
[ -e "$D/second.wav" ] && m2e_fail "second.wav was kept though its new file was flushed and entered"
[ -e "$D/third.wav" ] && m2e_fail "third.wav was kept though deletion was asked"
echo "PASS: results on disk before their sources go; an unwritable library keeps its sources; a Xing-less VBR MP3 converts; an unflushed result is not entered in the library"
