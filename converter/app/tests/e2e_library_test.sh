#!/usr/bin/env bash
# End-to-end: a batch that updates the music library. The library names two of three sources;
# after `Mavlet --convert --update-library` its entries point at the new files, the first backup
# holds the library as it was, and the library file was written exactly once for the batch.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
SRC=$1 MAVLET=$2
. "$SRC/converter/app/tests/e2e_lib.sh"
m2e_setup
D=$M2E_WORK/songs LIBDIR=$XDG_MUSIC_DIR/iTunes
LIB="$LIBDIR/iTunes 4 Music Library"
mkdir -p "$M2E_WORK/out"
m2e_songs_and_library "$D" "$LIB"

inotifywait -q -m -e close_write,moved_to --format '%e %f' "$LIBDIR" >"$M2E_WORK/writes" 2>/dev/null &
WATCH=$!
sleep 0.3
# Three groups in one batch: the library is read once and written once, at the batch's end.
"$MAVLET" --convert --update-library --dest "$M2E_WORK/out" "$D/first song.wav" "$D/second.wav" "$D/third.wav" \
  >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" || m2e_fail "conversion failed: $(cat "$M2E_WORK/out.txt")"
sleep 0.3
kill "$WATCH"

[ "$(grep -c '^converted' "$M2E_WORK/out.txt")" -eq 3 ] || m2e_fail "not all converted: $(cat "$M2E_WORK/out.txt")"
grep -aq "file://$M2E_WORK/out/first%20song.m4a" "$LIB" || m2e_fail "the first entry does not point at the new file"
grep -aq "file://$M2E_WORK/out/second.m4a" "$LIB" || m2e_fail "the second entry does not point at the new file"
grep -aq "songs/first%20song.wav" "$LIB" && m2e_fail "the old location is still there"
cmp -s "$LIBDIR/iTunes Library-firstbackup" "$M2E_WORK/original" || m2e_fail "no first backup of the original"
[ -e "$LIBDIR/iTunes Library-latestbackup" ] && m2e_fail "a latest backup on the first run"
python3 - "$LIB" <<'PY' || m2e_fail "the library's length word is wrong"
import struct, sys
data = open(sys.argv[1], 'rb').read()
sys.exit(0 if struct.unpack_from('>I', data, 8)[0] == len(data) else 1)
PY
writes=$(grep -c "iTunes 4 Music Library" "$M2E_WORK/writes")
[ "$writes" -eq 1 ] || m2e_fail "the library was written $writes times: $(cat "$M2E_WORK/writes")"
[ -f "$D/first song.wav" ] || m2e_fail "a source was deleted"
echo "PASS: library entries point at the new files; one write, first backup kept"
