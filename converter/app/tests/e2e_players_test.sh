#!/usr/bin/env bash
# End-to-end with the real Strawberry from Debian, on a private X server, session bus and home:
# 1. Strawberry creates its database and scans a music folder of three tagged FLAC files into it;
#    the songs get play counts, skip counts, ratings and last-played times; a Rhythmbox library
#    in the form Rhythmbox writes names one of them beside a radio station.
# 2. With Strawberry running, `Mavlet --convert --update-library --delete-source` converts two of
#    the songs: Strawberry is asked to quit over MPRIS and its database is touched only after its
#    process has gone; the rows point at the new files (file type MPEG-4, their size, time, bit
#    and sample rate) with their statistics, the third row is as it was, the Rhythmbox entry
#    points at its new file and the radio station is as it was; the sources are gone.
# 3. Strawberry started again keeps the rows, pointing at the new files, statistics intact, and
#    adds no second row for them.
# 4. With Strawberry running and hanging (stopped), the batch says that Strawberry's library was
#    not changed, leaves it as it was and keeps the source.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
if [ -z "${M2E_UNDER_WM:-}" ]; then
  M2E_UNDER_WM=1 exec bash "$1/scripts/with-wm.sh" dbus-run-session -- bash "$0" "$@"
fi
SRC=$1 MAVLET=$2
. "$SRC/converter/app/tests/e2e_lib.sh"
m2e_setup
command -v strawberry >/dev/null || { echo "SKIP: Strawberry is not installed"; exit 0; }
export HOME=$M2E_WORK/home XDG_CACHE_HOME=$M2E_WORK/cache
mkdir -p "$HOME"
MUSIC=$M2E_WORK/collection
DB=$XDG_DATA_HOME/strawberry/strawberry/strawberry.db
RDB=$XDG_DATA_HOME/rhythmbox/rhythmdb.xml
BUS=org.mpris.MediaPlayer2.strawberry
mkdir -p "$MUSIC" "$(dirname "$RDB")"
for n in one two three; do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=2" -ac 2 -metadata title="Song $n" \
    -metadata artist="Strawberry Artist" -metadata album="Test Album" "$MUSIC/$n.flac" || m2e_fail "sources"
done

q() { sqlite3 "$DB" "$@"; }
mpris_up() {  # whether Strawberry answers on the bus
  timeout 5 dbus-send --session --print-reply --reply-timeout=3000 --dest=$BUS /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:Identity >/dev/null 2>&1
}
# start: Strawberry in the background, its exit time (ns) written to $M2E_WORK/sb-exit. Now and
# then Strawberry crashes while it starts up on a loaded machine: it is started again.
start() {
  local attempt
  for attempt in 1 2 3; do
    rm -f "$M2E_WORK/sb-exit"
    ( strawberry >>"$M2E_WORK/strawberry.log" 2>&1; date +%s%N >"$M2E_WORK/sb-exit" ) &
    SB=$!
    for _ in $(seq 1 150); do mpris_up && break; [ -e "$M2E_WORK/sb-exit" ] && break; sleep 0.2; done
    mpris_up && break
    wait "$SB"
  done
  mpris_up || m2e_fail "Strawberry did not come up: $(tail -5 "$M2E_WORK/strawberry.log")"
  sleep 1
}
stop() {
  for _ in $(seq 1 20); do
    timeout 5 dbus-send --session --print-reply --dest=$BUS /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null 2>&1
    [ -e "$M2E_WORK/sb-exit" ] && break
    sleep 1
  done
  wait "$SB"
  [ -e "$M2E_WORK/sb-exit" ] || m2e_fail "Strawberry did not quit"
}

# 1. Strawberry's own database with Strawberry's own rows.
start; stop
[ -f "$DB" ] || m2e_fail "Strawberry made no database"
q "INSERT INTO directories (path, subdirs) VALUES ('$MUSIC', 0);"
start
for _ in $(seq 1 100); do [ "$(q 'SELECT count(*) FROM songs')" -ge 3 ] && break; sleep 0.2; done
stop
[ "$(q 'SELECT count(*) FROM songs')" -eq 3 ] || m2e_fail "Strawberry did not scan the songs: $(q 'SELECT url FROM songs')"
q "UPDATE songs SET playcount = 7, skipcount = 2, rating = 0.8, lastplayed = 1732000000 WHERE title = 'Song one';
   UPDATE songs SET playcount = 3, skipcount = 1, rating = 0.4, lastplayed = 1731000000 WHERE title = 'Song two';
   UPDATE songs SET playcount = 5 WHERE title = 'Song three';"
# What a row holds of its file and of its listening (Strawberry keeps its own bookkeeping besides).
FIELDS="url, filetype, filesize, mtime, bitrate, samplerate, playcount, skipcount, rating, lastplayed"
THREE_BEFORE=$(q "SELECT $FIELDS FROM songs WHERE title = 'Song three'")
uri() { python3 -c 'import sys, urllib.parse; print("file://" + urllib.parse.quote(sys.argv[1]))' "$1"; }
cat >"$RDB" <<XML
<?xml version="1.0" standalone="yes"?>
<rhythmdb version="2.0">
  <entry type="iradio">
    <title>Jazz Radio</title>
    <genre>Jazz</genre>
    <location>http://radio.example/jazz?a=1&amp;b=2</location>
    <play-count>12</play-count>
    <media-type>application/octet-stream</media-type>
  </entry>
  <entry type="song">
    <title>Song one</title>
    <genre>Ambient</genre>
    <artist>Strawberry Artist</artist>
    <album>Test Album</album>
    <file-size>$(stat -c %s "$MUSIC/one.flac")</file-size>
    <location>$(uri "$MUSIC/one.flac")</location>
    <mtime>$(stat -c %Y "$MUSIC/one.flac")</mtime>
    <first-seen>1690000000</first-seen>
    <rating>4</rating>
    <play-count>9</play-count>
    <last-played>1732000000</last-played>
    <media-type>audio/x-flac</media-type>
  </entry>
</rhythmdb>
XML
cp "$RDB" "$M2E_WORK/rhythmdb.orig"

# 2. The conversion, with Strawberry running.
start
"$MAVLET" --convert --update-library --delete-source --dest "$MUSIC" "$MUSIC/one.flac" "$MUSIC/two.flac" \
  >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" || m2e_fail "conversion failed: $(cat "$M2E_WORK/out.txt")"
wait "$SB"
[ -e "$M2E_WORK/sb-exit" ] || m2e_fail "Strawberry is still running"
[ "$(grep -c '^converted' "$M2E_WORK/out.txt")" -eq 2 ] || m2e_fail "not both converted: $(cat "$M2E_WORK/out.txt")"
EXIT=$(cat "$M2E_WORK/sb-exit")
BACKUP=$XDG_DATA_HOME/strawberry/strawberry/strawberry.db.mavlet-firstbackup
[ -f "$BACKUP" ] || m2e_fail "no backup of Strawberry's database"
for f in "$BACKUP" "$DB"; do
  t=$(stat -c %.9Y "$f" | tr -d .)
  [ "$t" -ge "$EXIT" ] || m2e_fail "$(basename "$f") was written before Strawberry had gone ($t < $EXIT)"
done
for n in one two; do
  [ -e "$MUSIC/$n.flac" ] && m2e_fail "the source $n.flac was kept"
  [ -f "$MUSIC/$n.m4a" ] || m2e_fail "no $n.m4a"
done
check_rows() {  # the converted rows: new url, MPEG-4, the file's size and time, statistics kept
  local n row want
  for n in one two; do
    row=$(q "SELECT url, filetype, filesize, mtime, samplerate, bitrate > 0, playcount, skipcount, rating, lastplayed
             FROM songs WHERE title = 'Song $n'")
    case $n in
      one) want="7|2|0.8|1732000000" ;;
      two) want="3|1|0.4|1731000000" ;;
    esac
    want="file://$MUSIC/$n.m4a|9|$(stat -c %s "$MUSIC/$n.m4a")|$(stat -c %Y "$MUSIC/$n.m4a")|44100|1|$want"
    [ "$row" = "$want" ] || m2e_fail "$1: the row of Song $n is '$row', not '$want'"
  done
  [ "$(q "SELECT $FIELDS FROM songs WHERE title = 'Song three'")" = "$THREE_BEFORE" ] ||
    m2e_fail "$1: Song three changed: $(q "SELECT $FIELDS FROM songs WHERE title = 'Song three'"), was $THREE_BEFORE"
  [ "$(q 'SELECT count(*) FROM songs')" -eq 3 ] || m2e_fail "$1: $(q 'SELECT count(*) FROM songs') rows: $(q 'SELECT url FROM songs')"
  [ "$(q "SELECT songs.title FROM songs_fts JOIN songs ON songs.ROWID = songs_fts.ROWID WHERE songs_fts MATCH 'one'")" = "Song one" ] ||
    m2e_fail "$1: the full-text index no longer leads to Song one"
}
check_rows "after the conversion"
grep -q "<location>$(uri "$MUSIC/one.m4a")</location>" "$RDB" || m2e_fail "the Rhythmbox entry does not point at one.m4a"
grep -q "<media-type>audio/x-aac</media-type>" "$RDB" || m2e_fail "the Rhythmbox entry's media type"
grep -q "<play-count>9</play-count>" "$RDB" || m2e_fail "the Rhythmbox entry lost its play count"
diff <(sed -n '/iradio/,/<\/entry>/p' "$M2E_WORK/rhythmdb.orig") <(sed -n '/iradio/,/<\/entry>/p' "$RDB") >/dev/null ||
  m2e_fail "the radio station changed"

# 3. Strawberry again: it keeps the rows (its start-up scan sees the new folder contents).
start
sleep 4
stop
check_rows "after Strawberry ran again"
grep -q "Song one" <(q "SELECT title FROM songs WHERE unavailable = 0") || m2e_fail "Song one is unavailable"

# 4. A player that does not quit: Strawberry hangs (stopped), holding its bus name.
start
kill -STOP "$(pgrep -P "$SB" -x strawberry)"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -ac 2 -metadata title="Song four" "$MUSIC/four.flac"
q "INSERT INTO songs (title, url, filetype, playcount) VALUES ('Song four', '$(uri "$MUSIC/four.flac")', 2, 4);"
cp "$DB" "$M2E_WORK/db-before"
"$MAVLET" --convert --update-library --delete-source --dest "$MUSIC" "$MUSIC/four.flac" \
  >"$M2E_WORK/out4.txt" 2>"$M2E_WORK/err"
cmp -s "$DB" "$M2E_WORK/db-before"; SAME=$?
kill -CONT "$(pgrep -P "$SB" -x strawberry)"
stop
[ "$SAME" -eq 0 ] || m2e_fail "Strawberry's database changed while its player ran"
[ -e "$MUSIC/four.flac" ] || m2e_fail "the source of a song in a library not edited was deleted"
grep -q "Mavlet: An error occurred while updating the iTunes Music Library. Strawberry: it did not quit" "$M2E_WORK/err" || m2e_fail "the batch does not say Strawberry's library was left: $(cat "$M2E_WORK/out4.txt" "$M2E_WORK/err")"
echo "PASS: Strawberry quit before its library was edited; rows follow the new files with their statistics"
