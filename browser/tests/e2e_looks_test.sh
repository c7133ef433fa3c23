#!/usr/bin/env bash
# The real Soundrake as a user sees it, on an X server with a window manager: the Browser tab
# with folders and files, the Seeker tab while it scans, and the file well after a click (the
# click moves only the browser: no tab change, no restart, the current file stays). The
# screenshots are kept in the artifact folder.
# usage: e2e_looks_test.sh SOURCE_DIR SOUNDRAKE_BINARY ARTIFACT_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$1 BIN=$2 ART=$3
if [ -z "${SRK_LOOKS_WM:-}" ]; then
  SRK_LOOKS_WM=1 exec bash "$SRC/scripts/with-wm.sh" bash "$HERE/e2e_looks_test.sh" "$@"
fi
source "$HERE/e2e_lib.sh"
mkdir -p "$ART"
e2e_setup "$SRC"
# A folder of many entries of unknown type, which a deep scan opens one by one: the scan lasts
# long enough to be seen (hard links of a few files, quick to make).
python3 - "$E2E_WORK/lib/Bass/Takes" <<'EOF'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for s in range(8):
    with open(f"{root}/take{s}", "wb") as out:
        out.write(b"not audio")
for d in range(600):
    os.makedirs(f"{root}/t{d:03}")
    for f in range(250):
        os.link(f"{root}/take{f % 8}", f"{root}/t{d:03}/take{f:03}")
EOF
printf 'Seeker%%20Use%%20Deep%%20Scan=true\n' >>"$XDG_CONFIG_HOME/Soundrake/Soundrake.ini"
e2e_start "$BIN"
# Ends with the trace line count, so later checks look only at what came after.
lines() { wc -l <"$E2E_WORK/err"; }
since() { tail -n +"$(($1 + 1))" "$E2E_WORK/err"; }

# Browser: into the library's first folder, which holds a folder and files.
xdotool key --clearmodifiers Right
e2e_wait_trace "listed /.*/lib/Bass \(" 10 || e2e_fail "the first folder was not listed"
sleep 0.5
e2e_screenshot "$ART/browser.png"
xdotool key --clearmodifiers Right
e2e_wait_trace "current /.*/lib/Bass/Saw Bass 120 BPM.aif" 10 || e2e_fail "the file below was not made current"

# Seeker: the scan of the folder on screen, looked at while it runs.
mark=$(lines)
xdotool key --clearmodifiers ctrl+f
sleep 0.25
# Held still while the picture is taken: the window keeps what it drew.
kill -STOP "$E2E_PID"
since "$mark" | grep -q "soundrake: seeker status" && { kill -CONT "$E2E_PID"; e2e_fail "the scan ended before it was looked at"; }
e2e_screenshot "$ART/seeker-scanning.png"
kill -CONT "$E2E_PID"
e2e_wait_trace "seeker status [0-9]+ files found" 60 || e2e_fail "the scan did not end"
since "$mark" | grep -q "soundrake: seeker status 2 files found" || e2e_fail "the Seeker did not scan the folder on screen"

# The file well: a Seeker row becomes current, then a click on the well changes nothing but the browser.
xdotool mousemove --window "$E2E_WID" 100 202 click 1
e2e_wait_trace "current /.*/lib/Bass/Saw Bass 120 BPM.aif" 5 || e2e_fail "a click on the first row did not make it current"
sleep 0.5
mark=$(lines)
xdotool mousemove --window "$E2E_WID" 45 72 click 1
sleep 1
e2e_screenshot "$ART/well-click.png"
if since "$mark" | grep -E "soundrake: (current|play|stop)"; then
  e2e_fail "a click on the file well changed more than the browser"
fi
since "$mark" | grep -q "soundrake: listed /.*/lib/Bass (" || e2e_fail "the well click did not show the file's folder"
xdotool key --clearmodifiers ctrl+1
sleep 0.5
e2e_screenshot "$ART/well-click-browser.png"
e2e_quit
echo "e2e looks: ok"
