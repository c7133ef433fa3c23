#!/usr/bin/env bash
# A damaged MP3 leaves the terminal quiet: libsndfile decodes MP3 through libmpg123, which
# by default prints every resync and broken frame on standard error. Neither the command
# line's tempo nor the window's playback, overview and detected tempo of such a file may
# print anything beyond the trace.
# usage: e2e_damaged_mp3_test.sh SOURCE_DIR SOUNDRAKE_BINARY ARTIFACT_DIR
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
SRC=$1 BIN=$2 ART=$3
mkdir -p "$ART"
e2e_setup "$SRC"
command -v ffmpeg >/dev/null || e2e_fail "ffmpeg is missing"

# Three seconds of tone with a Xing header, frames scribbled over from the third kilobyte on
# and the last third cut off.
mkdir -p "$E2E_WORK/mp3"
MP3="$E2E_WORK/mp3/damaged.mp3"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=3" -ac 2 -c:a libmp3lame -b:a 128k \
  "$E2E_WORK/whole.mp3" || e2e_fail "could not encode the MP3"
python3 - "$E2E_WORK/whole.mp3" "$MP3" <<'PY' || e2e_fail "could not damage the MP3"
import random, sys
data = bytearray(open(sys.argv[1], 'rb').read())
rng = random.Random(7)
for i in range(2000, len(data) - 2000, 97):
    data[i] = rng.randrange(256)
open(sys.argv[2], 'wb').write(data[:len(data) * 2 // 3])
PY
# The fixture really is damaged: another decoder finds errors in it.
ffmpeg -nostdin -v error -i "$MP3" -f null - 2>&1 | grep -q . || e2e_fail "the damaged MP3 decodes without an error"

# The command line's tempo of the file: an answer on standard output, nothing on standard error.
"$BIN" --tempo "$MP3" >"$E2E_WORK/tempo.out" 2>"$E2E_WORK/tempo.err"
grep -qF "$MP3" "$E2E_WORK/tempo.out" || e2e_fail "--tempo gave no answer: $(cat "$E2E_WORK/tempo.out")"
[ -s "$E2E_WORK/tempo.err" ] && e2e_fail "--tempo of a damaged MP3 printed: $(head -3 "$E2E_WORK/tempo.err")"

# The window lists no .mp3, but plays what libsndfile recognises by content: the same MP3
# named as a WAV (a mislabelled download). Selecting it plays it, draws its overview and
# detects its tempo, each decoding it from start to end.
mkdir -p "$E2E_WORK/window"
cp "$MP3" "$E2E_WORK/window/mislabelled.wav"
printf '[General]\nStartup%%20Directory=%s\nShow%%20Info=true\n' "$E2E_WORK/window" \
  > "$XDG_CONFIG_HOME/Soundrake/Soundrake.ini"
e2e_start "$BIN"
xdotool key --clearmodifiers Right
e2e_wait_trace "play /.*/mislabelled.wav" 10 || e2e_fail "selecting the file did not play it"
e2e_wait_trace "waveform shown for /.*/mislabelled.wav" 15 || e2e_fail "no overview of the file"
e2e_wait_trace "detected tempo" 15 || e2e_fail "no tempo detected for the MP3"
e2e_quit
if grep -v '^soundrake: ' "$E2E_WORK/err" | grep -q .; then
  e2e_fail "the damaged MP3 printed on the terminal: $(grep -v '^soundrake: ' "$E2E_WORK/err" | head -3)"
fi
echo "e2e damaged MP3: ok"
