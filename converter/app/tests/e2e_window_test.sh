#!/usr/bin/env bash
# End-to-end: Mavlet's window as a Linux desktop program, under openbox.
# 1. Ten starts in a row: the window comes back exactly where it was, its title bar on the screen
#    (screenshot after the tenth start).
# 2. File > Quit (Ctrl+Q) quits while the Preferences window is open (screenshot of it).
# 3. Closing the last converter window (Ctrl+W) quits.
# 4. Settings are written when they change: a bit rate chosen and a window moved survive the
#    process being killed outright.
# 5. Closing the last window while it converts asks first; "Continue Converting" keeps it.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
m2e_in_wm "$@"
m2e_begin "$@"
mkdir -p "$M2E_WORK/out"
INI=$XDG_CONFIG_HOME/Mavlet/Mavlet.ini
printf '[General]\nPdst=4\nPdss=%s\nPitu=0\n' "$M2E_WORK/out" >"$INI"

# start [ARGS]: runs Mavlet and sets WID to its converter window.
start() {
  : >"$M2E_WORK/err"
  MAVLET_TRACE=1 QT_QPA_PLATFORM=xcb "$MAVLET" "$@" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
  M2E_PID=$!
  for _ in $(seq 1 150); do grep -q 'mavlet: window' "$M2E_WORK/err" && break; sleep 0.1; done
  WID=$(xdotool search --sync --onlyvisible --name '^Mavlet$' | head -1)
  [ -n "$WID" ] || m2e_fail "no Mavlet window"
  sleep 0.5   # let the window manager place it
}
# ended [SECONDS]: true when Mavlet has ended (within SECONDS, 5 by default); reaps it.
ended() {
  for _ in $(seq 1 $((${1:-5} * 10))); do
    if ! kill -0 "$M2E_PID" 2>/dev/null; then wait "$M2E_PID"; RC=$?; M2E_PID=; return 0; fi
    sleep 0.1
  done
  return 1
}
key() { xdotool windowactivate --sync "$1" 2>/dev/null; xdotool key --clearmodifiers "$2"; }
# where: the window's contents' top-left corner on the screen.
where() { xwininfo -id "$WID" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x "," y }'; }

# 1. Ten starts.
first=
for i in $(seq 1 10); do
  start
  pos=$(where)
  [ -z "$first" ] && first=$pos
  [ "$pos" = "$first" ] || m2e_fail "start $i: the window is at $pos, it was at $first"
  [ "${pos#*,}" -ge 20 ] || m2e_fail "start $i: the title bar is off the screen ($pos)"
  [ "$i" -eq 10 ] && import -window root "$ART/mavlet-tenth-start.png"
  key "$WID" ctrl+q
  ended || m2e_fail "start $i: Ctrl+Q did not quit"
done

# 2. Quit while the Preferences window is open.
start
key "$WID" ctrl+comma
PREFS=$(xdotool search --sync --onlyvisible --name '^Mavlet Preferences$' | head -1)
[ -n "$PREFS" ] || m2e_fail "no Preferences window"
sleep 0.5
import -window root "$ART/mavlet-preferences.png"
key "$WID" ctrl+q
ended || m2e_fail "Ctrl+Q with the Preferences open did not quit"
[ "$RC" -eq 0 ] || m2e_fail "quit with status $RC"

# 3. The last window closed quits.
start
key "$WID" ctrl+w
ended || m2e_fail "closing the last window left Mavlet running"
[ "$RC" -eq 0 ] || m2e_fail "quit with status $RC"

# 4. Settings written when they change.
start
grep -q "^Ebtr=14$" "$INI" && m2e_fail "the bit rate to choose is already stored"
# The bit-rate pop-up: the second one, right of its label; choose the item below the current one.
corner=$(where)
xdotool mousemove $((${corner%,*} + 400)) $((${corner#*,} + 68)) click 1
sleep 0.5
xdotool key Down Return
sleep 0.5
xdotool windowmove "$WID" 300 200
sleep 1.5
moved=$(where)
kill -KILL "$M2E_PID"; wait "$M2E_PID" 2>/dev/null; M2E_PID=
grep -q '^Ebtr=14$' "$INI" || m2e_fail "the chosen bit rate was not written: $(cat "$INI")"
start
[ "$(where)" = "$moved" ] || m2e_fail "the window came back at $(where), it was moved to $moved"
key "$WID" ctrl+q
ended || m2e_fail "did not quit"

# 5. Closing the last window while converting asks first.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=330:duration=600" -ac 2 "$M2E_WORK/tenmin.flac" || m2e_fail "source"
start "$M2E_WORK/tenmin.flac"
for _ in $(seq 1 100); do grep -q 'status Encoding' "$M2E_WORK/err" && break; sleep 0.1; done
key "$WID" ctrl+w
for _ in $(seq 1 50); do grep -q 'asking whether to quit' "$M2E_WORK/err" && break; sleep 0.1; done
grep -q 'asking whether to quit' "$M2E_WORK/err" || m2e_fail "closing the converting window did not ask"
sleep 0.5
import -window root "$ART/mavlet-quit-question.png"
xdotool key Escape
sleep 0.5
kill -0 "$M2E_PID" 2>/dev/null || m2e_fail "Mavlet ended though the user chose to go on"
xwininfo -id "$WID" | grep -q 'IsViewable' || m2e_fail "the window went though the user chose to go on"
kill -TERM "$M2E_PID"
ended 10 || m2e_fail "SIGTERM did not end Mavlet"
[ -z "$(ls -A "$M2E_WORK/out")" ] || m2e_fail "left in the destination: $(ls -A "$M2E_WORK/out")"
echo "PASS: stable position over ten starts, quit with Preferences open, last window quits, settings written at once"
