#!/usr/bin/env bash
# End-to-end: no library ever names a deleted file.
# 1. Two `Mavlet --convert --update-library --delete-source` runs at once on one Rhythmbox library,
#    each converting its own three songs: afterwards every song entry of the library names a file
#    that exists, all six point at the new files, and the play counts stay (three rounds).
# 2. A nearly full disk under the libraries (a small file system of its own, in a private mount
#    namespace): Rhythmbox's and Strawberry's first backups cannot be written in full. The batch
#    says which library could not be backed up, neither library is changed, the sources stay, and
#    no backup (nor any temporary file) is left beside them.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
SRC=$1 MAVLET=$2
. "$SRC/converter/app/tests/e2e_lib.sh"
m2e_setup
command -v sqlite3 >/dev/null || { echo "SKIP: sqlite3 is not installed"; exit 77; }
RDB=$XDG_DATA_HOME/rhythmbox/rhythmdb.xml
mkdir -p "$(dirname "$RDB")"

# entry FILE COUNT: a song entry of Rhythmbox's library (padded as a tagged song's would be).
entry() {
  printf '  <entry type="song">\n    <title>%s</title>\n    <artist>An Artist With A Long Name</artist>\n' "$(basename "$1")"
  printf '    <album>An Album Title That Takes Some Room In The File</album>\n    <location>file://%s</location>\n' "$1"
  printf '    <play-count>%s</play-count>\n    <rating>4</rating>\n    <media-type>audio/x-wav</media-type>\n  </entry>\n' "$2"
}
library() {
  { printf '<?xml version="1.0" standalone="yes"?>\n<rhythmdb version="2.0">\n'
    local f n=10; for f in "$@"; do entry "$f" $((n++)); done
    printf '</rhythmdb>\n'; } >"$RDB"
}

# 1. Two batches at once.
for round in 1 2 3; do
  D=$M2E_WORK/r$round
  mkdir -p "$D/a" "$D/b" "$D/out-a" "$D/out-b"
  files=()
  for side in a b; do
    for n in 1 2 3; do
      ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((300 + n * 100)):duration=$((1 + n))" -ac 2 "$D/$side/s$n.wav" ||
        m2e_fail "sources"
      files+=("$D/$side/s$n.wav")
    done
  done
  library "${files[@]}"
  "$MAVLET" --convert --update-library --delete-source --jobs 1 --dest "$D/out-a" "$D"/a/*.wav >"$D/out-a.txt" 2>"$D/err-a" &
  A=$!
  "$MAVLET" --convert --update-library --delete-source --jobs 1 --dest "$D/out-b" "$D"/b/*.wav >"$D/out-b.txt" 2>"$D/err-b" &
  B=$!
  wait $A; ra=$?
  wait $B; rb=$?
  [ $ra -eq 0 ] && [ $rb -eq 0 ] || m2e_fail "round $round: exit $ra/$rb: $(cat "$D"/out-?.txt "$D"/err-?)"
  locations=$(grep -o '<location>[^<]*</location>' "$RDB" | sed 's|<location>file://\(.*\)</location>|\1|')
  [ "$(echo "$locations" | wc -l)" -eq 6 ] || m2e_fail "round $round: entries lost: $locations"
  while IFS= read -r f; do
    [ -e "$f" ] || m2e_fail "round $round: the library names a deleted file: $f"
    case $f in *.m4a) ;; *) m2e_fail "round $round: an entry was not repointed: $f" ;; esac
  done <<<"$locations"
  for n in 10 11 12 13 14 15; do
    grep -q "<play-count>$n</play-count>" "$RDB" || m2e_fail "round $round: play count $n lost"
  done
  [ -z "$(ls -A "$D/a" "$D/b" | grep wav)" ] || m2e_fail "round $round: sources left although repointed"
done

# 2. A nearly full disk under the libraries.
if ! unshare -m true 2>/dev/null; then
  echo "SKIP (part 2): no private mount namespace here (needs root)"
  echo "PASS: two batches at once keep every entry pointing at an existing file"
  exit 0
fi
S=$M2E_WORK/full-src
mkdir -p "$S" "$M2E_WORK/full-out"
ffmpeg -loglevel error -f lavfi -i "sine=duration=1" -ac 2 "$S/song.wav" || m2e_fail "source"
ffmpeg -loglevel error -f lavfi -i "sine=duration=1" -ac 2 "$S/other.wav" || m2e_fail "source"
# full_disk FREE_PAGES: on a fresh 64 KiB file system at $XDG_DATA_HOME, Rhythmbox's library (over
# one page) and Strawberry's (several pages) naming song.wav and other.wav, the rest filled but
# FREE_PAGES pages; then the batch. The listing of each library folder afterwards, and the
# libraries' bytes before and after, are kept in $M2E_WORK.
full_disk() {
  unshare -m sh -c '
    set -e
    mount -t tmpfs -o size=64k tmpfs "$XDG_DATA_HOME"
    R=$XDG_DATA_HOME/rhythmbox SB=$XDG_DATA_HOME/strawberry/strawberry
    mkdir -p "$R" "$SB"
    { printf "<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n"
      for i in $(seq 1 60); do printf "  <entry type=\"iradio\">\n    <title>Station %s</title>\n    <location>http://radio.example/%s</location>\n  </entry>\n" $i $i; done
      printf "  <entry type=\"song\">\n    <title>Song</title>\n    <location>file://%s/song.wav</location>\n    <media-type>audio/x-wav</media-type>\n  </entry>\n" "$1"
      printf "</rhythmdb>\n"; } >"$R/rhythmdb.xml"
    sqlite3 "$SB/strawberry.db" "CREATE TABLE songs (title TEXT, url TEXT, filetype INTEGER, filesize INTEGER,
      mtime INTEGER, bitrate INTEGER, samplerate INTEGER, unavailable INTEGER DEFAULT 0, lyrics TEXT);
      INSERT INTO songs (title, url, filetype) VALUES (\"Other\", \"file://$1/other.wav\", 1);
      INSERT INTO songs (title, url, lyrics) VALUES (\"Padding\", \"http://radio.example/\", zeroblob(12000));"
    cp "$R/rhythmdb.xml" "$4/rdb-before"; cp "$SB/strawberry.db" "$4/sdb-before"
    dd if=/dev/zero of="$XDG_DATA_HOME/fill" bs=4096 2>/dev/null || true
    [ "$3" -gt 0 ] && truncate -s "-$(( $3 * 4096 ))" "$XDG_DATA_HOME/fill"
    set +e
    "$2" --convert --update-library --delete-source --dest "$4/full-out" "$1/song.wav" "$1/other.wav" >"$4/out.txt" 2>"$4/err"
    rc=$?
    ls -A "$R" >"$4/rdb-listing"; ls -A "$SB" >"$4/sdb-listing"
    cp "$R/rhythmdb.xml" "$4/rdb-after"; cp "$SB/strawberry.db" "$4/sdb-after"
    exit $rc' sh "$S" "$MAVLET" "$1" "$M2E_WORK"
}
for free in 0 1; do
  full_disk $free
  rc=$?
  [ $rc -eq 1 ] || m2e_fail "$free pages free: exit status $rc: $(cat "$M2E_WORK/out.txt" "$M2E_WORK/err")"
  for lib in Rhythmbox Strawberry; do
    grep -q "$lib: its library could not be backed up" "$M2E_WORK/err" ||
      m2e_fail "$free pages free: not told that $lib's library could not be backed up: $(cat "$M2E_WORK/err")"
  done
  cmp -s "$M2E_WORK/rdb-before" "$M2E_WORK/rdb-after" || m2e_fail "$free pages free: Rhythmbox's library changed"
  cmp -s "$M2E_WORK/sdb-before" "$M2E_WORK/sdb-after" || m2e_fail "$free pages free: Strawberry's library changed"
  [ "$(cat "$M2E_WORK/rdb-listing")" = rhythmdb.xml ] || m2e_fail "$free pages free: left beside Rhythmbox's library: $(cat "$M2E_WORK/rdb-listing")"
  [ "$(cat "$M2E_WORK/sdb-listing")" = strawberry.db ] || m2e_fail "$free pages free: left beside Strawberry's library: $(cat "$M2E_WORK/sdb-listing")"
  [ -e "$S/song.wav" ] && [ -e "$S/other.wav" ] || m2e_fail "$free pages free: a source was deleted"
  rm -rf "$M2E_WORK/full-out"/*
done
echo "PASS: two batches at once keep every entry pointing at an existing file; a backup that fails keeps library and sources"
