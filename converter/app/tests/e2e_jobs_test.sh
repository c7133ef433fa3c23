#!/usr/bin/env bash
# End-to-end: the real Mavlet converting several files at once. Three files given on its command
# line run with "Simultaneous conversions" at 3: the window names the files being encoded together
# (a screenshot is taken then), the progress bar covers the whole batch, and the results carry
# the cover and the tags. The preferences window shows the setting.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
m2e_in_wm "$@"
m2e_begin "$@"
mkdir -p "$M2E_WORK/in" "$M2E_WORK/out"
ffmpeg -loglevel error -f lavfi -i "testsrc=size=64x64" -frames:v 1 "$M2E_WORK/cover.png" || m2e_fail "no cover"
for n in alpha beta gamma; do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -i "$M2E_WORK/cover.png" \
    -map 0 -map 1 -c:a libmp3lame -b:a 128k -c:v copy -disposition:v attached_pic -metadata title="Song $n" \
    -metadata:s:v comment="Cover (front)" "$M2E_WORK/in/$n.mp3" || m2e_fail "could not make $n.mp3"
done
printf '[General]\nPdst=4\nPdss=%s\nPitu=0\nPsim=3\n' "$M2E_WORK/out" > "$XDG_CONFIG_HOME/Mavlet/Mavlet.ini"

MAVLET_TRACE=1 QT_QPA_PLATFORM=xcb "$MAVLET" "$M2E_WORK/in/alpha.mp3" "$M2E_WORK/in/beta.mp3" "$M2E_WORK/in/gamma.mp3" \
  >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" &
M2E_PID=$!
WID=$(timeout 30 xdotool search --sync --onlyvisible --name '^Mavlet$' | head -1)
[ -n "$WID" ] || m2e_fail "no Mavlet window"
want='status Encoding “alpha.mp3”, “beta.mp3” and “gamma.mp3”…'
for _ in $(seq 1 600); do grep -q "$want" "$M2E_WORK/err" && break; sleep 0.05; done
grep -q "$want" "$M2E_WORK/err" || m2e_fail "the window never named the three files being encoded"
sleep 0.7
import -window root "$ART/mavlet-several-at-once.png"
for _ in $(seq 1 1200); do
  [ "$(grep 'mavlet: status' "$M2E_WORK/err" | tail -1)" = "mavlet: status Idle." ] && break
  sleep 0.1
done
[ "$(grep 'mavlet: status' "$M2E_WORK/err" | tail -1)" = "mavlet: status Idle." ] || m2e_fail "did not come back to Idle."
for n in alpha beta gamma; do
  m2e_check_result "$M2E_WORK/in/$n.mp3" "$M2E_WORK/out/$n.m4a"
  ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$M2E_WORK/out/$n.m4a" | grep -q png ||
    m2e_fail "$n.m4a has no cover"
done

# The preferences window shows the setting.
xdotool windowfocus --sync "$WID" 2>/dev/null; xdotool key --clearmodifiers ctrl+comma
PW=$(timeout 10 xdotool search --sync --onlyvisible --name 'Preferences' | head -1)
[ -n "$PW" ] || m2e_fail "no preferences window"
sleep 0.5
import -window root "$ART/mavlet-preferences-simultaneous.png"
xdotool key --clearmodifiers Escape

kill "$M2E_PID"; wait "$M2E_PID" 2>/dev/null; M2E_PID=
echo "PASS: three files encoded at once; screenshots in $ART"
