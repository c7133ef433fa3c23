#!/usr/bin/env bash
# End-to-end: a signal in the middle of an export, from the command line and from the window.
# A batch of a short file and a ten-minute file runs into a destination that already holds a file
# of the user's; once the short file's result is in place and the long file's unfinished file
# shows up, Mavlet gets SIGINT, SIGTERM or SIGHUP. It must end with 128 + the signal's number, leave every source as it was and leave in
# the destination only what was there plus the short file's complete result: no unfinished file,
# hidden or not. The same again with the results written next to the sources.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
m2e_in_wm "$@"
SRC=$1 MAVLET=$2
m2e_setup
# Background jobs of a script ignore SIGINT unless job control is on, and Mavlet keeps a signal
# ignored by whoever started it.
set -m
S=$M2E_WORK/sources
mkdir -p "$S"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -ac 2 "$S/short.wav" &&
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=330:duration=600" -ac 2 "$S/tenmin.flac" ||
  m2e_fail "could not make the sources"
md5sum "$S"/* >"$M2E_WORK/sources.md5"

# run MODE SIGNAL PLACE: MODE cli or window; PLACE dest (a fixed destination) or beside (next
# to the sources, where the unfinished file of tenmin.flac once was "tenmin.flad").
run() {
  local mode=$1 sig=$2 place=$3 out=$M2E_WORK/out-$1-$2-$3 part num rc
  mkdir -p "$out"
  echo "the user's own file" >"$out/mine.txt"
  [ "$place" = beside ] && out=$S
  local before
  before=$(ls -A "$out" | sort)
  : >"$M2E_WORK/err"
  if [ "$mode" = cli ]; then
    if [ "$place" = dest ]; then
      "$MAVLET" --convert --dest "$out" "$S/short.wav" "$S/tenmin.flac" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
    else
      printf '[General]\nPdst=1\n' >"$XDG_CONFIG_HOME/Mavlet/Mavlet.ini"
      "$MAVLET" --convert "$S/short.wav" "$S/tenmin.flac" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
    fi
  else
    if [ "$place" = dest ]; then
      printf '[General]\nPdst=4\nPdss=%s\nPitu=0\n' "$out" >"$XDG_CONFIG_HOME/Mavlet/Mavlet.ini"
    else
      printf '[General]\nPdst=1\nPitu=0\n' >"$XDG_CONFIG_HOME/Mavlet/Mavlet.ini"
    fi
    QT_QPA_PLATFORM=xcb "$MAVLET" "$S/short.wav" "$S/tenmin.flac" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
  fi
  M2E_PID=$!
  # The signal comes once the state it is meant to meet is there, however long a loaded machine
  # takes to reach it: the short file's complete result in place, and the long file's
  # unfinished file being written (the two may run at once, or one after the other).
  part=
  for _ in $(seq 1 2400); do
    part=$(find "$out" -maxdepth 1 -name '.tenmin.flac.mavlet-??????.part' | head -1)
    [ -n "$part" ] && [ -e "$out/short.m4a" ] && break
    kill -0 "$M2E_PID" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$part" ] || m2e_fail "$mode $sig $place: no unfinished file of tenmin.flac appeared: $(ls -A "$out")"
  [ -e "$out/short.m4a" ] || m2e_fail "$mode $sig $place: short.wav was not converted while tenmin.flac was: $(ls -A "$out")"
  [ "$mode" = window ] && [ "$sig" = TERM ] && [ "$place" = dest ] && import -window root "$ART/mavlet-before-sigterm.png"
  kill -s "$sig" "$M2E_PID"
  for _ in $(seq 1 600); do kill -0 "$M2E_PID" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$M2E_PID" 2>/dev/null && m2e_fail "$mode $sig $place: Mavlet still runs 30 s after SIG$sig"
  wait "$M2E_PID"; rc=$?; M2E_PID=
  num=$(kill -l "$sig")
  [ "$rc" -eq $((128 + num)) ] || m2e_fail "$mode $sig $place: exit status $rc, not $((128 + num))"
  local after
  after=$(ls -A "$out" | sort)
  [ "$after" = "$(printf '%s\nshort.m4a\n' "$before" | sort)" ] ||
    m2e_fail "$mode $sig $place: the folder holds [$after], expected [$before] and short.m4a"
  m2e_check_result "$S/short.wav" "$out/short.m4a"
  rm -f "$out/short.m4a"
  md5sum -c --quiet "$M2E_WORK/sources.md5" || m2e_fail "$mode $sig $place: a source changed"
  grep -q "tenmin" "$M2E_WORK/out.txt" && m2e_fail "$mode $sig $place: the cut file was reported: $(cat "$M2E_WORK/out.txt")"
  echo "ok: $mode SIG$sig $place"
}

ART=$3
mkdir -p "$ART"
while read -r mode sig place; do
  run "$mode" "$sig" "$place"
done <<'TABLE'
cli INT dest
cli TERM dest
cli HUP dest
cli INT beside
window INT dest
window TERM dest
window HUP beside
TABLE
echo "PASS: interrupted exports left complete results only"
