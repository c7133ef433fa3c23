#!/usr/bin/env bash
# End-to-end with the real Strawberry and Rhythmbox from Debian, on a private X server, session bus
# and home:
# 1. Each player makes its own library of three tagged FLAC files (Strawberry by scanning a
#    collection folder, Rhythmbox by being handed the files; Rhythmbox adds its radio stations);
#    the songs get play counts, ratings and last-played times.
# 2. With both players running, `Mavlet --convert --update-library --delete-source` converts two
#    of the songs: each player is asked to quit over MPRIS and its library is touched only after
#    its process has gone; the rows and entries point at the new files (MPEG-4, their size, time,
#    and in Strawberry bit and sample rate) with their statistics; the third song and the radio
#    stations are as they were; the sources are gone.
# 3. Both players started again keep the songs, pointing at the new files, statistics intact, and
#    add no second entry for them.
# 4. With Strawberry running and hanging (stopped), the batch says that Strawberry's library was
#    not changed, leaves it as it was and keeps the source.
# 5. With Rhythmbox running where Mavlet cannot reach it on the bus, its library is left as it is
#    and the source stays.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
if [ -z "${M2E_UNDER_WM:-}" ]; then
  M2E_UNDER_WM=1 exec bash "$1/scripts/with-wm.sh" dbus-run-session -- bash "$0" "$@"
fi
SRC=$1 MAVLET=$2
. "$SRC/converter/app/tests/e2e_lib.sh"
m2e_setup
for p in strawberry rhythmbox rhythmbox-client; do
  command -v $p >/dev/null || { echo "SKIP: $p is not installed"; exit 0; }
done
[ -e /usr/lib/x86_64-linux-gnu/rhythmbox/plugins/mpris/mpris.plugin ] || [ -n "$(find /usr/lib -path '*rhythmbox/plugins/mpris/mpris.plugin' 2>/dev/null | head -1)" ] ||
  { echo "SKIP: Rhythmbox's MPRIS plugin (rhythmbox-plugins) is not installed"; exit 0; }
# Rhythmbox keeps its settings in memory: nothing of the session's settings is touched.
export GSETTINGS_BACKEND=memory
# Strawberry keeps its one-instance socket in the temporary folder: a private one, so that no other
# Strawberry of this machine is taken for this one.
export HOME=$M2E_WORK/home XDG_CACHE_HOME=$M2E_WORK/cache TMPDIR=$M2E_WORK/tmp
mkdir -p "$HOME" "$TMPDIR"
# The players this test started end with it, whatever happens.
players_cleanup() {
  local parent p
  for parent in "${SB:-}" "${RB:-}"; do
    [ -n "$parent" ] || continue
    for p in $(pgrep -P "$parent"); do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  done
  m2e_cleanup
}
trap players_cleanup EXIT
MUSIC=$M2E_WORK/collection
DB=$XDG_DATA_HOME/strawberry/strawberry/strawberry.db
RDB=$XDG_DATA_HOME/rhythmbox/rhythmdb.xml
BUS=org.mpris.MediaPlayer2.strawberry
RBUS=org.mpris.MediaPlayer2.rhythmbox
mkdir -p "$MUSIC" "$(dirname "$RDB")"
for n in one two three; do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=2" -ac 2 -metadata title="Song $n" \
    -metadata artist="Strawberry Artist" -metadata album="Test Album" "$MUSIC/$n.flac" || m2e_fail "sources"
done

q() { sqlite3 "$DB" "$@"; }
# mpris_up [BUS]: whether the player (default Strawberry) holds its bus name. Only the bus is asked:
# Strawberry may crash when it is called while it is still starting up.
mpris_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:"${1:-$BUS}" 2>/dev/null | grep -q true
}
# launch NAME PROGRAM: PROGRAM in the background, in a subshell whose pid is in $LAUNCHED;
# $M2E_WORK/NAME-exit appears once it has ended, and $M2E_WORK/NAME-alive holds the last time (ns)
# it was seen still running. A file stamped before that time was written while it ran, however
# late a loaded machine lets the subshell notice the end.
launch() {
  local name=$1 program=$2
  rm -f "$M2E_WORK/$name-exit" "$M2E_WORK/$name-alive"
  (
    "$program" >>"$M2E_WORK/$program.log" 2>&1 &
    p=$!
    while :; do
      now=$(date +%s%N)
      state=$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | cut -c1)
      [ -n "$state" ] && [ "$state" != Z ] || break
      echo "$now" >"$M2E_WORK/$name-alive"
      sleep 0.05
    done
    wait "$p"
    date +%s%N >"$M2E_WORK/$name-exit"
  ) &
  LAUNCHED=$!
}
# rb_start / rb_stop: the same for Rhythmbox, with $M2E_WORK/rb-exit and rb-alive.
rb_start() {
  launch rb rhythmbox
  RB=$LAUNCHED
  for _ in $(seq 1 150); do mpris_up $RBUS && break; [ -e "$M2E_WORK/rb-exit" ] && break; sleep 0.2; done
  mpris_up $RBUS || m2e_fail "Rhythmbox did not come up: $(tail -5 "$M2E_WORK/rhythmbox.log")"
  sleep 2
}
rb_stop() {
  for _ in $(seq 1 20); do
    timeout 5 dbus-send --session --print-reply --dest=$RBUS /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null 2>&1
    for _ in $(seq 1 10); do [ -e "$M2E_WORK/rb-exit" ] && break; sleep 0.1; done
    [ -e "$M2E_WORK/rb-exit" ] && break
  done
  wait "$RB"; RB=
  [ -e "$M2E_WORK/rb-exit" ] || m2e_fail "Rhythmbox did not quit"
}
# start: Strawberry in the background (launch sb). Now and then Strawberry crashes while it
# starts up on a loaded machine: it is started again.
start() {
  local attempt
  for attempt in 1 2 3 4 5; do
    launch sb strawberry
    SB=$LAUNCHED
    for _ in $(seq 1 150); do mpris_up && break; [ -e "$M2E_WORK/sb-exit" ] && break; sleep 0.2; done
    mpris_up && break
    wait "$SB"; SB=
  done
  mpris_up || m2e_fail "Strawberry did not come up: $(tail -5 "$M2E_WORK/strawberry.log")"
  sleep 2
}
stop() {
  for _ in $(seq 1 20); do
    timeout 5 dbus-send --session --print-reply --dest=$BUS /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null 2>&1
    [ -e "$M2E_WORK/sb-exit" ] && break
    sleep 1
  done
  wait "$SB"; SB=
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
# rb_entry TITLE [FILE]: Song TITLE's entry in Rhythmbox's library, one line, without the time
# Rhythmbox last saw the file (its own bookkeeping, renewed whenever it runs).
rb_entry() { python3 - "${2:-$RDB}" "$1" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for e in re.findall(r'<entry type="song">.*?</entry>', text, re.S):
    if "<title>%s</title>" % sys.argv[2] in e:
        print(" ".join(re.sub(r"<last-seen>\d+</last-seen>", "", e).split()))
PY
}
rb_start
timeout 20 rhythmbox-client --no-start --enqueue "$MUSIC/one.flac" "$MUSIC/two.flac" "$MUSIC/three.flac" ||
  m2e_fail "rhythmbox-client could not hand over the songs"
for _ in $(seq 1 50); do [ "$(dbus-send --session --print-reply --dest=$RBUS /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:CanPlay 2>/dev/null | grep -c true)" -ge 1 ] && break; sleep 0.1; done
sleep 2
rb_stop
[ "$(grep -c '<entry type="song">' "$RDB")" -eq 3 ] || m2e_fail "Rhythmbox did not list the songs: $(cat "$RDB")"
grep -q '<entry type="iradio">' "$RDB" || m2e_fail "Rhythmbox's library has no radio station"
# Listening statistics, where Rhythmbox writes them (after the entry's last-seen time).
python3 - "$RDB" <<'PY' || m2e_fail "could not give the Rhythmbox songs statistics"
import re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
stats = {"Song one": (4, 9, 1732000000), "Song two": (2, 6, 1731000000), "Song three": (5, 1, 1730000000)}
def add(m):
    e = m.group(0)
    for title, (rating, count, last) in stats.items():
        if "<title>%s</title>" % title in e:
            extra = "    <rating>%d</rating>\n    <play-count>%d</play-count>\n    <last-played>%d</last-played>\n" % (rating, count, last)
            return re.sub(r"(    <last-seen>\d+</last-seen>\n)", lambda n: n.group(1) + extra, e, count=1)
    return e
new = re.sub(r'<entry type="song">.*?</entry>', add, text, flags=re.S)
if new.count("<play-count>") < 3:
    sys.exit(1)
open(path, "w", encoding="utf-8").write(new)
PY
cp "$RDB" "$M2E_WORK/rhythmdb.orig"
RB_THREE=$(rb_entry "Song three")
# radios FILE: the radio stations of a Rhythmbox library, title and location, one a line, sorted
# (Rhythmbox saves its entries in no fixed order).
radios() { python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for line in sorted("%s %s" % (re.search(r"<title>(.*?)</title>", e).group(1), re.search(r"<location>(.*?)</location>", e).group(1))
                   for e in re.findall(r'<entry type="iradio">.*?</entry>', text, re.S)):
    print(line)
PY
}
RADIOS=$(radios "$RDB")

# 2. The conversion, with both players running.
start
rb_start
"$MAVLET" --convert --update-library --delete-source --dest "$MUSIC" "$MUSIC/one.flac" "$MUSIC/two.flac" \
  >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" || m2e_fail "conversion failed: $(cat "$M2E_WORK/out.txt")"
wait "$SB"; SB=
[ -e "$M2E_WORK/sb-exit" ] || m2e_fail "Strawberry is still running"
wait "$RB"; RB=
[ -e "$M2E_WORK/rb-exit" ] || m2e_fail "Rhythmbox is still running"
[ "$(grep -c '^converted' "$M2E_WORK/out.txt")" -eq 2 ] || m2e_fail "not both converted: $(cat "$M2E_WORK/out.txt")"
BACKUP=$XDG_DATA_HOME/strawberry/strawberry/strawberry.db.mavlet-firstbackup
[ -f "$BACKUP" ] || m2e_fail "no backup of Strawberry's database"
# The libraries are written at the end of the batch, after their players were seen gone: never
# while a player was still seen running.
ALIVE=$(cat "$M2E_WORK/sb-alive")
t=$(stat -c %.9Y "$DB" | tr -d .)
[ "$t" -ge "$ALIVE" ] || m2e_fail "Strawberry's database was written while Strawberry ran ($t < $ALIVE)"
ALIVE=$(cat "$M2E_WORK/rb-alive")
[ -f "$RDB.mavlet-firstbackup" ] || m2e_fail "no backup of Rhythmbox's library"
t=$(stat -c %.9Y "$RDB" | tr -d .)
[ "$t" -ge "$ALIVE" ] || m2e_fail "Rhythmbox's library was written while Rhythmbox ran ($t < $ALIVE)"
[ "$(rb_entry "Song one" "$RDB.mavlet-firstbackup")" = "$(rb_entry "Song one" "$M2E_WORK/rhythmdb.orig")" ] ||
  m2e_fail "the backup is not Rhythmbox's library as it was"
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
check_entries() {  # Rhythmbox: the converted entries point at the new files, statistics kept
  local n e
  for n in one two; do
    e=$(rb_entry "Song $n")
    for want in "<location>$(uri "$MUSIC/$n.m4a")</location>" "<media-type>audio/x-aac</media-type>" \
                "<file-size>$(stat -c %s "$MUSIC/$n.m4a")</file-size>" "<mtime>$(stat -c %Y "$MUSIC/$n.m4a")</mtime>"; do
      case "$e" in *"$want"*) ;; *) m2e_fail "$1: Rhythmbox's Song $n has no $want: $e" ;; esac
    done
  done
  case "$(rb_entry "Song one")" in *"<rating>4</rating> <play-count>9</play-count> <last-played>1732000000</last-played>"*) ;;
    *) m2e_fail "$1: Rhythmbox's Song one lost its statistics: $(rb_entry "Song one")" ;; esac
  case "$(rb_entry "Song two")" in *"<rating>2</rating> <play-count>6</play-count> <last-played>1731000000</last-played>"*) ;;
    *) m2e_fail "$1: Rhythmbox's Song two lost its statistics: $(rb_entry "Song two")" ;; esac
  [ "$(rb_entry "Song three")" = "$RB_THREE" ] || m2e_fail "$1: Rhythmbox's Song three changed: $(rb_entry "Song three")"
  [ "$(grep -c '<entry type="song">' "$RDB")" -eq 3 ] || m2e_fail "$1: Rhythmbox lists $(grep -c '<entry type="song">' "$RDB") songs"
  [ "$(radios "$RDB")" = "$RADIOS" ] || { diff <(echo "$RADIOS") <(radios "$RDB") | head -5 >&2; } ||
    m2e_fail "$1: Rhythmbox's radio stations changed"
}
check_rows "after the conversion"
check_entries "after the conversion"
# Only the converted entries changed: the rest of Rhythmbox's file is byte for byte as Mavlet found
# it (Rhythmbox itself saved it when it quit).
python3 - "$RDB.mavlet-firstbackup" "$RDB" <<'PY' || m2e_fail "Rhythmbox's library changed outside the converted entries"
import re, sys
strip = lambda t: re.sub(r'<entry type="song">\s*<title>Song (one|two)</title>.*?</entry>', "", t, flags=re.S)
sys.exit(0 if strip(open(sys.argv[1]).read()) == strip(open(sys.argv[2]).read()) else 1)
PY

# 3. Both players again: they keep the songs (their start-up checks see the new folder contents).
start
rb_start
sleep 4
stop
rb_stop
check_rows "after Strawberry ran again"
check_entries "after Rhythmbox ran again"
grep -q "Song one" <(q "SELECT title FROM songs WHERE unavailable = 0") || m2e_fail "Song one is unavailable"

# 4. A player that does not quit: Strawberry hangs (stopped), holding its bus name.
start
SBPID=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
  string:$BUS | awk '/uint32/ { print $2 }')
[ -n "$SBPID" ] || m2e_fail "no process holds Strawberry's bus name"
kill -STOP "$SBPID"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -ac 2 -metadata title="Song four" "$MUSIC/four.flac"
q "INSERT INTO songs (title, url, filetype, playcount) VALUES ('Song four', '$(uri "$MUSIC/four.flac")', 2, 4);"
cp "$DB" "$M2E_WORK/db-before"
"$MAVLET" --convert --update-library --delete-source --dest "$MUSIC" "$MUSIC/four.flac" \
  >"$M2E_WORK/out4.txt" 2>"$M2E_WORK/err"
cmp -s "$DB" "$M2E_WORK/db-before"; SAME=$?
kill -CONT "$SBPID"
stop
[ "$SAME" -eq 0 ] || m2e_fail "Strawberry's database changed while its player ran"
[ -e "$MUSIC/four.flac" ] || m2e_fail "the source of a song in a library not edited was deleted"
grep -q "Mavlet: An error occurred while updating Strawberry’s library. Strawberry: it did not quit" "$M2E_WORK/err" || m2e_fail "the batch does not say Strawberry's library was left: $(cat "$M2E_WORK/out4.txt" "$M2E_WORK/err")"

# 5. A player running where it cannot be asked to quit: Rhythmbox runs, but Mavlet has no session
#    bus to reach it on (as with Rhythmbox without its MPRIS plugin). Its process is found by its
#    executable for this data folder: its library is left as it is and the source stays.
rb_start
cp "$RDB" "$M2E_WORK/rdb-before5"
mkdir -p "$M2E_WORK/nobus"
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$M2E_WORK/nobus" \
  "$MAVLET" --convert --update-library --delete-source --dest "$M2E_WORK" "$MUSIC/three.flac" \
  >"$M2E_WORK/out5.txt" 2>"$M2E_WORK/err"
rc=$?
cmp -s "$RDB" "$M2E_WORK/rdb-before5"; SAME=$?
rb_stop
[ $rc -eq 1 ] || m2e_fail "step 5: exit status $rc: $(cat "$M2E_WORK/out5.txt")"
[ "$SAME" -eq 0 ] || m2e_fail "Rhythmbox's library changed while Rhythmbox ran unreachable"
[ -e "$MUSIC/three.flac" ] || m2e_fail "the source of a song of a running Rhythmbox was deleted"
grep -q "Rhythmbox: it is running and cannot be asked to quit" "$M2E_WORK/err" ||
  m2e_fail "the batch does not say Rhythmbox could not be asked to quit: $(cat "$M2E_WORK/err")"
echo "PASS: Strawberry and Rhythmbox quit before their libraries were edited; their songs follow the new files with their statistics"
