#!/usr/bin/env bash
# End-to-end in the window: a batch of a good file, a file without audio and an AAC file. The error
# dialog names the file without audio (screenshot); after Continue the batch ends with its summary
# (one converted, one skipped as already AAC, one failed, each named) in a window of its own
# (screenshot). The command line prints the same summary after its item lines.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
m2e_in_wm "$@"
m2e_begin "$@"
S=$M2E_WORK/src OUT=$M2E_WORK/out
mkdir -p "$S" "$OUT"
ffmpeg -loglevel error -f lavfi -i "sine=duration=2" -ac 2 "$S/good.wav" &&
  ffmpeg -loglevel error -f lavfi -i anullsrc=r=44100:cl=stereo -t 0 "$S/silent.wav" &&
  ffmpeg -loglevel error -f lavfi -i "sine=duration=1" -c:a aac "$S/already.m4a" || m2e_fail "sources"
COUNTS="1 converted, 1 skipped (already AAC: 1), 1 failed."

# shot_of_summary SHOT FAILURE: waits until the summary window shows (else fails with FAILURE),
# takes the screenshot SHOT, then ends Mavlet. xdotool's search fails outright when a window it
# is looking at closes meanwhile (the error dialog going away): it is asked again until the
# summary window is there.
shot_of_summary() {
  local found=
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name 'Batch Summary' >/dev/null 2>&1 && { found=1; break; }
    sleep 0.1
  done
  [ -n "$found" ] || m2e_fail "$2"
  sleep 1
  import -window root "$1"
  kill -TERM "$M2E_PID"; wait "$M2E_PID"; M2E_PID=
}

printf '[General]\nPdst=4\nPdss=%s\nPitu=0\nPsim=1\n' "$OUT" >"$XDG_CONFIG_HOME/Mavlet/Mavlet.ini"
MAVLET_TRACE=1 QT_QPA_PLATFORM=xcb "$MAVLET" "$S/good.wav" "$S/silent.wav" "$S/already.m4a" \
  >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
M2E_PID=$!
for _ in $(seq 1 300); do grep -q '^mavlet: error' "$M2E_WORK/err" && break; sleep 0.1; done
grep -qF "mavlet: error The file holds no audio that can be decoded. | " "$M2E_WORK/err" ||
  m2e_fail "no error for the file without audio"
grep '^mavlet: error' "$M2E_WORK/err" | grep -qF "| file $S/silent.wav" || m2e_fail "the error does not name its file"
sleep 1
import -window root "$ART/mavlet-error-names-file.png"
DLG=$(xdotool search --sync --onlyvisible --name '^Mavlet$' | tail -1)
# Continue (the window manager may still be busy with the dialog's window: asked again).
for _ in $(seq 1 50); do xdotool windowactivate --sync "$DLG" 2>/dev/null && break; sleep 0.2; done
xdotool key --clearmodifiers Return
for _ in $(seq 1 300); do grep -q '^mavlet: summary' "$M2E_WORK/err" && break; sleep 0.1; done
grep -qF "mavlet: summary $COUNTS" "$M2E_WORK/err" || m2e_fail "no summary: $(grep summary "$M2E_WORK/err")"
grep -qF "Failed “$S/silent.wav”: The file holds no audio" "$M2E_WORK/err" || m2e_fail "the summary does not name the failed file"
grep -qF "Skipped “$S/already.m4a”: already AAC" "$M2E_WORK/err" || m2e_fail "the summary does not name the skipped file"
shot_of_summary "$ART/mavlet-batch-summary.png" "no summary window"
[ -f "$OUT/good.m4a" ] || m2e_fail "good.wav was not converted"

# A folder with a file deeper than the walk goes, folders flattened: the file is named in the
# summary window as left out (screenshot), not passed over without a word.
D=$M2E_WORK/deep/Album
chain=$D
for _ in $(seq 1 64); do chain=$chain/d; done
mkdir -p "$chain"
cp "$S/good.wav" "$D/top.wav" && cp "$S/good.wav" "$chain/lost.wav" || m2e_fail "deep sources"
printf '[General]\nPdst=4\nPdss=%s\nPitu=0\nPsim=1\nPprh=false\n' "$OUT" >"$XDG_CONFIG_HOME/Mavlet/Mavlet.ini"
MAVLET_TRACE=1 QT_QPA_PLATFORM=xcb "$MAVLET" "$M2E_WORK/deep/Album" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
M2E_PID=$!
for _ in $(seq 1 300); do grep -q '^mavlet: summary' "$M2E_WORK/err" && break; sleep 0.1; done
grep -qF "mavlet: summary 1 converted, 1 skipped (more than 64 nested folders deep; drag its folder instead: 1), 0 failed." \
  "$M2E_WORK/err" || m2e_fail "no summary of the deep folder: $(grep summary "$M2E_WORK/err")"
grep -qF "Skipped “$chain/lost.wav”: more than 64 nested folders deep" "$M2E_WORK/err" ||
  m2e_fail "the summary does not name the file too deep"
shot_of_summary "$ART/mavlet-summary-too-deep.png" "no summary window for the deep folder"
[ -f "$OUT/Album/top.m4a" ] || m2e_fail "top.wav was not converted: $(ls -R "$OUT" | head)"

# The command line: the same summary on standard error, after the item lines.
rm -f "$OUT/good.m4a"
"$MAVLET" --convert --dest "$OUT" "$S/good.wav" "$S/silent.wav" "$S/already.m4a" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err"
[ $? -eq 1 ] || m2e_fail "the command line did not fail the batch"
grep -qF "Mavlet: $COUNTS" "$M2E_WORK/err" || m2e_fail "no summary on the command line: $(cat "$M2E_WORK/err")"
echo "PASS: the error dialog names its file; the batch ends with its summary"
