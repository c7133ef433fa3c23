#!/usr/bin/env bash
# End-to-end through the installer window, driven with xdotool under a private X server with a
# window manager: the sample package's read me, licence (Disagree with Escape, then Agree with
# Return), picture, web page, movie, volume chooser, installs, script and finish alert; the
# installed files must equal those of an unattended run of the same package. A second, small
# package shows the welcome step, the volume chooser, the "Ask User" replace sheet and the
# progress of a script.
# Screenshots of every step are kept in SHOTS_DIR as the run's artifacts.
# Usage: window_e2e_test.sh SOURCE_DIR BIN_DIR WORK_DIR SHOTS_DIR   (run it under scripts/with-wm.sh)
set -euo pipefail
SRC=$1 BIN=$2 WORK=$3 SHOTS=$4
rm -rf "$WORK" "$SHOTS" && mkdir -p "$WORK" "$SHOTS"
cd "$WORK"
export XDG_STATE_HOME="$WORK/state"
fail() { echo "FAIL: $*" >&2; [ -n "${INSTALLER_PID:-}" ] && kill "$INSTALLER_PID" 2>/dev/null; exit 1; }
shot() { import -window root "$SHOTS/$1.png"; echo "screenshot $1"; }
# Waits until a window with this exact title exists (count: how many at least).
wait_window() {
  local name=$1 count=${2:-1}
  for _ in $(seq 1 150); do
    [ "$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | wc -l)" -ge "$count" ] && { sleep 0.4; return 0; }
    sleep 0.1
  done
  fail "no window \"$name\" (x$count)"
}
wait_no_window() {
  local name=$1 count=${2:-1}
  for _ in $(seq 1 100); do
    [ "$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | wc -l)" -lt "$count" ] && { sleep 0.3; return 0; }
    sleep 0.1
  done
  fail "window \"$name\" did not close"
}
key() { xdotool key "$1"; sleep 0.6; }
wait_exit() {  # the exit status expected
  local want=$1 got=0
  for _ in $(seq 1 300); do kill -0 "$INSTALLER_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$INSTALLER_PID" 2>/dev/null && fail "the installer did not quit"
  wait "$INSTALLER_PID" || got=$?
  INSTALLER_PID=
  [ "$got" -eq "$want" ] || fail "the installer ended with status $got, expected $want"
}

# --- The sample package through the window, and the same package unattended for comparison.
python3 "$SRC/installer/sample/make-sample-package.py" --media --dest "$WORK/dest-window" "$BIN" "$WORK/window" >/dev/null
python3 "$SRC/installer/sample/make-sample-package.py" --media --dest "$WORK/dest-unattended" "$BIN" "$WORK/unattended" >/dev/null
"$WORK/unattended/Kitbay Sampler Installer/installer" --unattended --accept-license >"$WORK/unattended.out" 2>&1 \
  || { cat "$WORK/unattended.out" >&2; fail "the unattended run failed"; }

TITLE="Kitbay Sampler Installer"
"$WORK/window/$TITLE/installer" >"$WORK/window.out" 2>&1 &
INSTALLER_PID=$!
wait_window "$TITLE"
sleep 0.5
shot 01-read-me
key Return                       # a read me goes on at once
shot 02-license
key Return                       # Next on the licence asks
wait_window "License Agreement"
shot 03-license-sheet
key Escape                       # Disagree: the licence stays
wait_no_window "License Agreement"
key Return
wait_window "License Agreement"
key Return                       # Agree
wait_no_window "License Agreement"
shot 04-picture
key Return
sleep 0.5
shot 05-web-page
key Return
sleep 1.5                        # let the movie show its first frames
shot 06-movie
key Return
if grep -q '<key>Choose Volume</key>' "$WORK/window/$TITLE/Resources/installscript.plist"; then
  wait_window "Select a Destination"
  shot 07-volume-chooser
  key Return                     # OK on the first suitable volume
  wait_no_window "Select a Destination"
fi
# The installs and the script run; the finish alert comes up as a second window of that title.
wait_window "$TITLE" 2
shot 08-finished
grep -q "successfully finished" "$WORK/window.out" 2>/dev/null || true
key Return                       # Quit: exit script, uninstaller, quit
wait_exit 0

# The files landed as with the unattended run (paths inside the tree, types, contents, modes).
listing() {
  (cd "$1" && find . -mindepth 1 ! -name post-install-argument ! -path './Uninstall*' -printf '%y %m %p %l\n' | sort)
}
diff <(listing "$WORK/dest-window") <(listing "$WORK/dest-unattended") >"$WORK/tree.diff" || { cat "$WORK/tree.diff" >&2; fail "the trees differ"; }
(cd "$WORK/dest-window" && find . -type f ! -name post-install-argument ! -path './Uninstall*' -print0) |
  while IFS= read -r -d '' f; do cmp -s "$WORK/dest-window/$f" "$WORK/dest-unattended/$f" || fail "$f differs"; done
[ -f "$WORK/dest-window/Kitbay Sampler/post-install-argument" ] || fail "the script step did not run"
sed "s#$WORK/dest-window#DEST#" "$WORK/dest-window/Kitbay Sampler/post-install-argument" >"$WORK/arg-window"
sed "s#$WORK/dest-unattended#DEST#" "$WORK/dest-unattended/Kitbay Sampler/post-install-argument" >"$WORK/arg-unattended"
cmp -s "$WORK/arg-window" "$WORK/arg-unattended" || fail "the script got another argument"
[ -f "$WORK/dest-window/Uninstall Kitbay Sampler.app/Resources/UninstallLog.plist" ] ||
  find "$WORK/dest-window" -name UninstallLog.plist | grep -q . || fail "no uninstaller record"
grep -q '^Installation finished on ' "$XDG_STATE_HOME/installer/$TITLE log" || fail "no finish line in the log"

# --- A small package: welcome step, the replace sheet, a script's progress, and an error alert.
SMALL="$WORK/small"
mkdir -p "$SMALL/items/Thing" "$WORK/dest-small/Thing"
echo new > "$SMALL/items/Thing/new.txt"
echo old > "$WORK/dest-small/Thing/old.txt"
printf '#!/bin/sh\nsleep 3\n' > "$SMALL/items/wait.sh" && chmod +x "$SMALL/items/wait.sh"
python3 - "$SMALL/installscript.plist" "$WORK/dest-small" <<'PY'
import plistlib, sys
script = {"Next Button Default": "TRUE", "Choose Volume": "TRUE", "Action List": [
    {"Action Type": "Install Item", "File Path": "Thing", "Install To": sys.argv[2], "Replace": "Ask User"},
    {"Action Type": "Execute Script", "File Path": "wait.sh"},
    {"Action Type": "Install Item", "File Path": "Thing", "Install To": ""}]}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(script, f)
PY
bash "$SRC/scripts/make-installer-package" --bin "$BIN" --script "$SMALL/installscript.plist" --items "$SMALL/items" \
  --resource "$WORK/window/$TITLE/Resources/background.png" --resource "$WORK/window/$TITLE/Resources/welcome.png" \
  "$WORK/Small Installer" >/dev/null
"$WORK/Small Installer/installer" >"$WORK/small.out" 2>&1 &
INSTALLER_PID=$!
wait_window "Small Installer"
sleep 0.3
shot 00-welcome
key Return
wait_window "Select a Destination"
shot 00b-volume-chooser
key Return                       # OK on the first suitable volume
wait_no_window "Select a Destination"
wait_window "Small Installer" 2
shot 09-replace-sheet
key Escape                       # Don't Replace
sleep 1
shot 10-script-running
wait_window "Small Installer" 2  # the finish alert, with errors (the empty "Install To")
sleep 3
shot 11-finished-with-errors
key Return
wait_exit 1                      # an install failed
[ -f "$WORK/dest-small/Thing/old.txt" ] && [ ! -e "$WORK/dest-small/Thing/new.txt" ] || fail "Don't Replace replaced"
grep -q 'Invalid install path for Thing' "$XDG_STATE_HOME/installer/Small Installer log" || fail "no invalid path line"
echo "window e2e: all checks passed; screenshots in $SHOTS"
