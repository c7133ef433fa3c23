#!/usr/bin/env bash
# End-to-end: the real Mavlet on its own X server with a window manager. A folder of tagged AIFF,
# WAVE, FLAC and MP3 files, a JPEG and a hidden file is dragged onto the window's drop well; the
# destination holds AAC files in the same folder tree with the sources' tags, nothing for the JPEG
# or the hidden file; the window shows its work, then "Idle.". Then a second Mavlet started with
# a file hands it to the running one, which converts it too.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR DRAG_SOURCE
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
m2e_in_wm "$@"
m2e_begin "$@"
DRAG=$4
mkdir -p "$M2E_WORK/out"
m2e_sources "$M2E_WORK/Library"
printf '[General]\nPdst=4\nPdss=%s\nPprh=true\nPitu=0\n' "$M2E_WORK/out" > "$XDG_CONFIG_HOME/Mavlet/Mavlet.ini"

MAVLET_TRACE=1 QT_QPA_PLATFORM=xcb "$MAVLET" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
M2E_PID=$!
for _ in $(seq 1 150); do grep -q 'mavlet: window' "$M2E_WORK/err" && break; sleep 0.1; done
WID=$(xdotool search --sync --onlyvisible --name '^Mavlet$' | head -1)
[ -n "$WID" ] || m2e_fail "no Mavlet window"

m2e_drop "$DRAG" "$WID" "$M2E_WORK/Library"

for _ in $(seq 1 300); do grep -q 'status Encoding “long.flac”' "$M2E_WORK/err" && break; sleep 0.05; done
grep -q 'status Encoding “long.flac”' "$M2E_WORK/err" || m2e_fail "never showed the long file encoding"
sleep 0.5
import -window root "$ART/mavlet-working.png"
for _ in $(seq 1 600); do
  [ "$(grep 'mavlet: status' "$M2E_WORK/err" | tail -1)" = "mavlet: status Idle." ] &&
    grep -q 'status Encoding' "$M2E_WORK/err" && break
  sleep 0.1
done
[ "$(grep 'mavlet: status' "$M2E_WORK/err" | tail -1)" = "mavlet: status Idle." ] || m2e_fail "did not come back to Idle."
import -window root "$ART/mavlet-idle.png"
grep -q 'status Waiting…' "$M2E_WORK/err" || m2e_fail "never showed Waiting…"

# A second start hands its file to the running program and ends; the name is not UTF-8 (Latin-1
# é) and relative to the second start's working folder.
EXTRA=$'extra-\xe9'
ffmpeg -loglevel error -f lavfi -i "sine=duration=1" -metadata title="Handed Over" -f wav "$M2E_WORK/$EXTRA.wav"
(cd "$M2E_WORK" && timeout 20 "$MAVLET" "$EXTRA.wav" >/dev/null 2>&1) || m2e_fail "the second Mavlet did not hand over"
for _ in $(seq 1 200); do [ -f "$M2E_WORK/out/$EXTRA.m4a" ] && break; sleep 0.1; done

L=$M2E_WORK/Library O=$M2E_WORK/out/Library
m2e_check_result "$L/one.aif" "$O/one.m4a"
m2e_check_result "$L/two.wav" "$O/two.m4a"
m2e_check_result "$L/four.mp3" "$O/four.m4a"
m2e_check_result "$L/Disc 2/long.flac" "$O/Disc 2/long.m4a"
m2e_check_result "$M2E_WORK/$EXTRA.wav" "$M2E_WORK/out/$EXTRA.m4a"
count=$(find "$M2E_WORK/out" -type f | wc -l)
[ "$count" -eq 5 ] || m2e_fail "expected 5 files in the destination, found: $(find "$M2E_WORK/out" -type f)"
[ -f "$L/one.aif" ] && [ -f "$L/cover.jpg" ] || m2e_fail "a source went missing"

xdotool windowfocus --sync "$WID" 2>/dev/null; xdotool key --clearmodifiers ctrl+q
for _ in $(seq 1 100); do kill -0 "$M2E_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$M2E_PID" 2>/dev/null && m2e_fail "Mavlet did not quit"
wait "$M2E_PID"; rc=$?; M2E_PID=
[ $rc -eq 0 ] || m2e_fail "Mavlet exited with $rc"
grep -q '^Pdst=4' "$XDG_CONFIG_HOME/Mavlet/Mavlet.ini" || m2e_fail "settings not kept"
# --help and --version answer on the terminal, without a display, and open no window.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$MAVLET" --help) || m2e_fail "--help failed"
grep -q -- '--convert' <<<"$help" || m2e_fail "--help printed: $help"
env -u DISPLAY timeout 10 "$MAVLET" --version | head -1 | grep -qxE 'Mavlet [0-9]+\.[0-9]+\.[0-9]+' || m2e_fail "--version"
timeout 10 "$MAVLET" --bogus >/dev/null 2>&1; [ $? -eq 2 ] || m2e_fail "an unknown option was not refused"
echo "PASS: dropped folder and handed-over file converted; screenshots in $ART"
