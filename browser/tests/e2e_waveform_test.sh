#!/usr/bin/env bash
# The real Soundrake under X with a real sound server: the selected file's waveform overview
# is drawn, a click on its last quarter plays from there (the recording of the null sink
# holds the second tone of the file, which starts there, and not the first), the playhead
# follows playback (screenshot), and the detected tempo of a drum loop goes into the tempo
# fields with one click.
# usage: e2e_waveform_test.sh SOURCE_DIR SOUNDRAKE_BINARY ARTIFACT_DIR
set -uo pipefail
HERE=$(dirname "$0")
source "$HERE/e2e_lib.sh"
e2e_begin "$@"
e2e_own_library
# 8 s, over 1 MiB (the player streams it): 4 s of a quiet 330 Hz tone, then 4 s of a loud
# 880 Hz tone, so the overview shows a step in the middle.
sox -n -r 44100 -c 2 -b 16 "$E2E_WORK/a.wav" synth 4 sine 330 vol 0.25 || e2e_fail "sox"
sox -n -r 44100 -c 2 -b 16 "$E2E_WORK/b.wav" synth 4 sine 880 vol 0.7 || e2e_fail "sox"
sox "$E2E_WORK/a.wav" "$E2E_WORK/b.wav" "$E2E_WORK/lib/A two tones.wav" || e2e_fail "sox"
rm -f "$E2E_WORK/a.wav" "$E2E_WORK/b.wav"
# Ten minutes: its overview is drawn within 100 ms of the click on an idle machine.
sox -n -r 44100 -c 2 -b 16 "$E2E_WORK/lib/C ten minutes.wav" synth 600 sine 220 vol 0.5 || e2e_fail "sox"
# Four bars at 96 BPM: 16 beats, so the default beat count (8) shows another tempo until the click.
python3 "$HERE/make_drum_loop.py" "$E2E_WORK/lib/B loop.wav" 96 4 || e2e_fail "drum loop"

# The information area open, where the detected tempo is shown.
printf 'Show%%20Info=true\n' >> "$XDG_CONFIG_HOME/Soundrake/Soundrake.ini"
e2e_start "$BIN"
xdotool key --clearmodifiers Right
e2e_wait_trace "play /.*/A two tones.wav" 10 || e2e_fail "selecting the file did not play it"
e2e_wait_trace "waveform shown for /.*/A two tones.wav" 10 || e2e_fail "no waveform overview"
line=$(grep -E "soundrake: waveform shown for /.*/A two tones.wav" "$E2E_WORK/err" | tail -1)
read -r gx gy gw gh < <(echo "$line" | sed -E 's/.* at (-?[0-9]+),(-?[0-9]+) size ([0-9]+)x([0-9]+).*/\1 \2 \3 \4/')
echo "waveform at $gx,$gy size ${gw}x${gh}"
[ "${gw:-0}" -gt 100 ] || e2e_fail "the waveform is too narrow: $line"
sleep 1
e2e_screenshot "$ART/waveform-playing.png"
xdotool key --clearmodifiers space
e2e_wait_trace "stop" 5 || e2e_fail "the space bar did not stop playback"

# A click at three quarters of the overview: 6 s into the file, in the 880 Hz tone.
sleep 0.5
e2e_start_recording "$E2E_WORK/from-click.raw"
xdotool mousemove --sync $((gx + gw * 3 / 4)) $((gy + gh / 2)) click 1
e2e_wait_trace "play from frame" 5 || e2e_fail "the click on the waveform did not play"
frame=$(grep -E "soundrake: play from frame" "$E2E_WORK/err" | tail -1 | sed -E 's/.*frame ([0-9]+).*/\1/')
echo "played from frame $frame"
python3 -c "import sys; f=int('$frame'); sys.exit(0 if abs(f - 0.75*8*44100) < 44100*8/$gw*2 else 1)" ||
  e2e_fail "the click asked for frame $frame, not about 264600"
sleep 1
e2e_screenshot "$ART/waveform-from-click.png"
e2e_wait_trace "finished" 10 || e2e_fail "playback from the click did not end after the file's last 2 s"
sleep 2.5  # the test server's null sink can be up to two seconds late
e2e_stop_recording
cp "$E2E_WORK/from-click.raw" "$ART/from-click.raw"
read -r rms freq active gap < <(python3 "$HERE/tone_check.py" "$E2E_WORK/from-click.raw" | tr ' ' '\n' | cut -d= -f2 | tr '\n' ' ')
echo "from the click: rms=$rms freq=$freq active=${active}s longest gap ${gap} ms"
python3 -c "import sys; r,f,a=float('$rms'),float('$freq'),float('$active'); sys.exit(0 if r>0.3 and abs(f-880)<15 and 1.5<a<2.6 else 1)" ||
  e2e_fail "not the last 2 s of the 880 Hz tone (rms=$rms freq=$freq active=${active}s)"

# The drum loop: its detected tempo, and one click takes it into the tempo fields.
xdotool key --clearmodifiers Down
e2e_wait_trace "play /.*/B loop.wav" 10 || e2e_fail "the loop did not play"
e2e_wait_trace "detected tempo 96.0 beats 16" 15 || e2e_fail "no detected tempo of 96.0 with 16 beats: $(grep 'detected tempo' "$E2E_WORK/err" | tail -1)"
sleep 0.5
e2e_screenshot "$ART/detected-tempo.png"
line=$(grep -E "soundrake: detected tempo" "$E2E_WORK/err" | tail -1)
read -r bx by bw bh < <(echo "$line" | sed -E 's/.* at (-?[0-9]+),(-?[0-9]+) size ([0-9]+)x([0-9]+).*/\1 \2 \3 \4/')
xdotool mousemove --sync $((bx + bw / 2)) $((by + bh / 2)) click 1
e2e_wait_trace "took detected tempo 96 beats 16" 5 || e2e_fail "the click did not take the detected tempo: $(grep 'took detected' "$E2E_WORK/err" | tail -1)"
sleep 0.3
e2e_screenshot "$ART/detected-tempo-taken.png"
# The ten-minute file: the overview's time from the click to drawn.
xdotool key --clearmodifiers Down
e2e_wait_trace "play /.*/C ten minutes.wav" 10 || e2e_fail "the ten-minute file did not play"
e2e_wait_trace "waveform shown for /.*/C ten minutes.wav" 10 || e2e_fail "no overview of the ten-minute file"
ms=$(grep -E "soundrake: waveform shown for /.*/C ten minutes.wav" "$E2E_WORK/err" | tail -1 | sed -E 's/.* in ([0-9]+) ms.*/\1/')
echo "overview of the ten-minute file drawn $ms ms after the click"
# The goal is 100 ms; a loaded test machine gets ten times that before it counts as a failure.
[ "$ms" -lt 1000 ] || e2e_fail "the overview of a ten-minute file took $ms ms"
sleep 0.5
e2e_screenshot "$ART/waveform-ten-minutes.png"
e2e_quit
echo "e2e waveform: ok"
