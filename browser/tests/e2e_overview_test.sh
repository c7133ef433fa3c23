#!/usr/bin/env bash
# The real Soundrake under X: the waveform overview as a musician reads it, on files made to
# show each point (screenshots kept): a stereo file whose right channel is silent (two lanes,
# the right one flat), a loop at -30 dBFS (scaled to its peak, "Peak -30.0 dB"), a clipped
# file (red runs), a three-minute FLAC (time ruler in minutes; its rate, length and channels
# in the information area), a cut-off Ogg stream (the overview of what decodes), a text file
# named .wav (stops at once with a message) and a resize (the overview redrawn at the new
# width at once).
# usage: e2e_overview_test.sh SOURCE_DIR SOUNDRAKE_BINARY ARTIFACT_DIR
set -uo pipefail
HERE=$(dirname "$0")
source "$HERE/e2e_lib.sh"
e2e_begin "$@"
e2e_own_library
L=$E2E_WORK/lib
python3 - "$L" <<'PY' || e2e_fail "test files"
import math, random, struct, sys, wave
lib = sys.argv[1]
rate = 44100
def write(name, frames, channels):
    with wave.open(f"{lib}/{name}", "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<" + "h" * channels, *[max(-32768, min(32767, int(v * 32767))) for v in f]) for f in frames))
# Plucked notes on the left, nothing on the right.
left = [(0.8 * math.exp(-(i % 22050) / 4000) * math.sin(2 * math.pi * 110 * i / rate), 0.0) for i in range(rate * 4)]
write("A left only.wav", left, 2)
# A clipped take: the middle second driven far past full scale.
clip = []
for i in range(rate * 4):
    gain = 2.5 if rate * 1.5 <= i < rate * 2.5 else 0.6
    v = gain * math.exp(-(i % 11025) / 5000) * math.sin(2 * math.pi * 80 * i / rate)
    clip.append((v, v * 0.9))
write("C clipped.wav", clip, 2)
PY
python3 "$HERE/make_drum_loop.py" "$E2E_WORK/loop.wav" 120 2 || e2e_fail "drum loop"
sox "$E2E_WORK/loop.wav" "$L/B quiet loop.wav" gain -n -30 || e2e_fail "sox"
sox -n -r 44100 -c 2 -b 16 "$L/D three minutes.flac" synth 180 pinknoise vol 0.5 fade q 30 180 60 || e2e_fail "sox"
sox -n -r 44100 -c 2 "$E2E_WORK/whole.ogg" synth 20 sine 440 sine 660 vol 0.6 || e2e_fail "sox"
head -c $(($(stat -c %s "$E2E_WORK/whole.ogg") / 2)) "$E2E_WORK/whole.ogg" > "$L/E cut.ogg"
rm -f "$E2E_WORK/whole.ogg" "$E2E_WORK/loop.wav"
printf 'not audio at all\n' > "$L/F notes.wav"
printf 'Show%%20Info=true\n' >> "$XDG_CONFIG_HOME/Soundrake/Soundrake.ini"

e2e_start "$BIN"
xdotool key --clearmodifiers Right
shot() {  # shot NAME TRACE: waits for the overview of the file, then takes the screen
  e2e_wait_trace "waveform shown for /.*/$2" 15 || e2e_fail "no overview of $2"
  sleep 0.7
  e2e_screenshot "$ART/overview-$1.png"
}
shot left-only "A left only.wav"
xdotool key --clearmodifiers Down
shot quiet "B quiet loop.wav"
xdotool key --clearmodifiers Down
shot clipped "C clipped.wav"
xdotool key --clearmodifiers Down
shot long-flac "D three minutes.flac"
xdotool key --clearmodifiers Down
shot cut-ogg "E cut.ogg"
xdotool key --clearmodifiers Down
e2e_wait_trace "cannot play /.*/F notes.wav" 10 || e2e_fail "the text file named .wav was not refused at once"
sleep 0.5
e2e_screenshot "$ART/overview-not-audio.png"
# A narrower window: the overview shown is redrawn across the new width at once.
xdotool key --clearmodifiers Up Up Up
e2e_wait_trace "play /.*/C clipped.wav" 10 || e2e_fail "the clipped file was not selected again"
sleep 1.5
e2e_screenshot "$ART/overview-resize-before.png"
xdotool windowsize --sync "$E2E_WID" 700 "$(xdotool getwindowgeometry "$E2E_WID" | sed -nE 's/.*Geometry: [0-9]+x([0-9]+).*/\1/p')"
sleep 0.05
e2e_screenshot "$ART/overview-resized-at-once.png"
sleep 1
e2e_screenshot "$ART/overview-resized.png"
e2e_quit
echo "e2e overview: ok"
