# Helpers for end-to-end checks of the real Mavlet binary (sourced).

m2e_fail() {
  echo "FAIL: $*" >&2
  [ -f "${M2E_WORK:-/nonexistent}/err" ] && sed 's/^/  stderr: /' "$M2E_WORK/err" | tail -30 >&2
  exit 1
}

# m2e_setup: a private work folder with its own settings, runtime and music folders.
m2e_setup() {
  M2E_WORK=$(mktemp -d /tmp/mavlet-e2e.XXXXXX)
  trap 'm2e_cleanup' EXIT
  export XDG_CONFIG_HOME="$M2E_WORK/config" XDG_RUNTIME_DIR="$M2E_WORK/run" XDG_MUSIC_DIR="$M2E_WORK/music"
  export XDG_DATA_HOME="$M2E_WORK/data" XDG_STATE_HOME="$M2E_WORK/state"
  mkdir -p "$XDG_CONFIG_HOME/Mavlet" "$XDG_RUNTIME_DIR" "$XDG_MUSIC_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# m2e_in_wm ARGUMENTS...: runs the check again on an X server of its own with a window manager
# (scripts/with-wm.sh), unless it runs there already. The first argument is the source folder.
m2e_in_wm() {
  [ -n "${M2E_UNDER_WM:-}" ] || M2E_UNDER_WM=1 exec bash "$1/scripts/with-wm.sh" bash "$0" "$@"
}

# m2e_begin SOURCE_DIR MAVLET ARTIFACTS_DIR: the arguments of a check that takes screenshots, as
# SRC, MAVLET and ART; m2e_setup, then makes the artifacts folder.
m2e_begin() {
  SRC=$1 MAVLET=$2 ART=$3
  m2e_setup
  mkdir -p "$ART"
}

m2e_cleanup() {
  [ -n "${M2E_PID:-}" ] && kill "$M2E_PID" 2>/dev/null
  rm -rf "${M2E_WORK:?}"
}

# m2e_sources DIR: a folder of tagged AIFF, WAVE, FLAC and MP3 files (one in a sub-folder, one
# of 40 s so that the window can be seen working), a JPEG and a hidden sound file.
m2e_sources() {
  local d=$1 tone="sine=frequency=440:sample_rate=44100"
  mkdir -p "$d/Disc 2"
  ffmpeg -loglevel error -f lavfi -i "$tone:duration=2" -ac 2 -metadata title="Aiff Song" "$d/one.aif" &&
  ffmpeg -loglevel error -f lavfi -i "$tone:duration=2" -ac 2 -metadata title="Wave Song" \
    -metadata artist="Wave Artist" "$d/two.wav" &&
  ffmpeg -loglevel error -f lavfi -i "$tone:duration=40" -ac 2 -metadata title="Flac Song" \
    -metadata artist="Flac Artist" -metadata album="Flac Album" -metadata genre="Ambient" "$d/Disc 2/long.flac" &&
  ffmpeg -loglevel error -f lavfi -i "$tone:duration=3" -ac 2 -b:a 128k -metadata title="Mp3 Song" \
    -metadata artist="Mp3 Artist" -metadata album="Mp3 Album" -metadata genre="Rock" "$d/four.mp3" &&
  ffmpeg -loglevel error -f lavfi -i "$tone:duration=1" -ac 2 "$d/.hidden.wav" &&
  convert -size 16x16 xc:red "$d/cover.jpg" || m2e_fail "could not make the sources"
}

# m2e_songs_and_library FOLDER LIBRARY: three one-second WAVE files in FOLDER ("first song",
# second, third) and an iTunes library file LIBRARY naming the first two; a copy of the library
# as made is kept in $M2E_WORK/original.
m2e_songs_and_library() {
  local d=$1 lib=$2 n
  mkdir -p "$d" "$(dirname "$lib")"
  for n in "first song" second third; do
    ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -ac 2 "$d/$n.wav" || m2e_fail "sources"
  done
  python3 "$SRC/converter/app/tests/make_library.py" "$lib" "$d/first song.wav" "$d/second.wav" || m2e_fail "library"
  cp "$lib" "$M2E_WORK/original"
}

# m2e_tag FILE KEY: the tag as ffprobe reads it (format tags, then the audio stream's).
m2e_tag() {
  local v
  v=$(ffprobe -v error -show_entries format_tags="$2" -of default=nw=1:nk=1 "$1")
  [ -n "$v" ] || v=$(ffprobe -v error -select_streams a:0 -show_entries stream_tags="$2" -of default=nw=1:nk=1 "$1")
  printf '%s' "$v"
}

# m2e_check_result SOURCE RESULT: RESULT is AAC audio of SOURCE's length with SOURCE's tags and
# the encoding stamp.
m2e_check_result() {
  local src=$1 out=$2 key a b
  [ -f "$out" ] || m2e_fail "no result for $src ($out)"
  [ "$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "$out")" = aac ] ||
    m2e_fail "$out is not AAC"
  a=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$src")
  b=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$out")
  awk -v a="$a" -v b="$b" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 0.2) }' ||
    m2e_fail "$out lasts $b s, its source $a s"
  for key in title artist album genre; do
    a=$(m2e_tag "$src" "$key")
    b=$(m2e_tag "$out" "$key")
    [ "$a" = "$b" ] || m2e_fail "$out: $key is '$b', the source's '$a'"
  done
  m2e_tag "$out" encoder | grep -q '^Mavlet v1.0' || m2e_fail "$out has no encoding stamp"
}

# m2e_drop DRAG_SOURCE WINDOW PATH: a real drag and drop of PATH from a drag source onto the
# window's drop well, moved by xdotool. The simulated gesture now and then loses the drop on a
# busy X server, so it is tried up to three times until Mavlet reports the item.
m2e_drop() {
  local src=$1 win=$2 path=$3 attempt X Y SX SY TX TY i
  for attempt in 1 2 3; do
    QT_QPA_PLATFORM=xcb "$src" "$path" >"$M2E_WORK/drag.out" 2>/dev/null &
    local dpid=$!
    local sw
    sw=$(xdotool search --sync --onlyvisible --name '^drag-source$' | head -1)
    eval "$(xdotool getwindowgeometry --shell "$sw")"; SX=$((X + 80)); SY=$((Y + 40))
    eval "$(xdotool getwindowgeometry --shell "$win")"; TX=$((X + 90)); TY=$((Y + 110))
    xdotool mousemove "$SX" "$SY"; sleep 0.2
    xdotool mousedown 1; sleep 0.3
    for i in 1 2 3 4 5; do xdotool mousemove $((SX + i * 5)) $((SY + i * 5)); sleep 0.1; done
    for i in $(seq 1 10); do xdotool mousemove $((SX + (TX - SX) * i / 10)) $((SY + (TY - SY) * i / 10)); sleep 0.08; done
    for i in 1 2 3 4 5 6; do xdotool mousemove $((TX + i * 2)) $((TY + i)); sleep 0.15; done
    [ "$attempt" -eq 1 ] && import -window root "$ART/mavlet-drag-over.png"
    sleep 0.3
    xdotool mouseup 1
    # Wait until Mavlet reports the item, at most 20 s, or until the drag source ends with its drop
    # refused; then the gesture is tried again (a drop that arrives late would have shown by then).
    for i in $(seq 1 200); do
      grep -qF "mavlet: item $path: 0" "$M2E_WORK/err" && break
      if ! kill -0 "$dpid" 2>/dev/null; then grep -q dropped "$M2E_WORK/drag.out" || break; fi
      sleep 0.1
    done
    kill "$dpid" 2>/dev/null; wait "$dpid" 2>/dev/null
    grep -qF "mavlet: item $path: 0" "$M2E_WORK/err" && return 0
  done
  m2e_fail "the drop of $path never reached Mavlet"
}
