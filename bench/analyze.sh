#!/usr/bin/env bash
# bench/run analyze: analysing a library of 10,000 short samples into the index
# (`Soundrake --analyze`, every core) against `sox FILE -n stat` reading each file once, as many
# at a time as there are cores. Prints "analyze ratio R" (our time over sox's).
set -euo pipefail
COUNT=${ANALYZE_COUNT:-10000}
LIB="$BENCH_WORK/analyze-lib-$COUNT"
if [ ! -f "$LIB/.done" ]; then
  rm -rf "$LIB" && mkdir -p "$LIB"
  # One-shots of 0.1 to 1.5 s (decaying tones mixed with noise, then silence), 16-bit mono
  # and stereo WAV, a hundred to a folder, made by sox (as many at a time as there are cores:
  # a sample loop in Python took two hours for the whole library).
  python3 - "$LIB" "$COUNT" <<'PY' | xargs -P "$(nproc)" -n 6 sh -c 'mkdir -p "$(dirname "$0")" && sox -V1 -r 44100 -n -r 44100 -b 16 -c "$1" "$0" synth "$2" sine "$3" whitenoise channels 2 remix $(echo "$4" | tr : " ") fade l 0 "$2" "$2" pad 0 "$5" vol 0.8'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
for i in range(count):
    path = os.path.join(root, "kit%03d" % (i // 100), "hit%05d.wav" % i)
    channels = 1 + (i % 2)
    seconds = 0.1 + 1.4 * rng.random()
    f0, decay, noise = 40 + 2000 * rng.random() ** 2, 3 + 40 * rng.random(), rng.random()
    # The tone falls 40 dB in 4.6 / decay seconds; what is left of the length is silence.
    sounding = min(seconds, 4.6 / decay)
    mix = "1v%.3f,2v%.3f" % (1 - noise, noise)
    print(path, channels, "%.4f" % sounding, "%.1f" % f0, ":".join([mix] * channels), "%.4f" % (seconds - sounding))
PY
  touch "$LIB/.done"
fi
SOUNDRAKE="$SRK_BUILD/bin/Soundrake"
[ -x "$SOUNDRAKE" ] || cmake --build "$SRK_BUILD" --target Soundrake >&2
DATA=$(mktemp -d "$BENCH_WORK/analyze-data.XXXXXX")
cat "$LIB"/kit*/*.wav >/dev/null  # both read the files from the page cache
# Beside the time that passes, the processor time each tool takes (user and system, of every
# thread and child): on a machine others use, the figure that says most about the tools.
CPU="$BENCH_WORK/analyze.cpu"
start=$(date +%s.%N)
/usr/bin/time -o "$CPU" -f "%U %S" env XDG_DATA_HOME="$DATA" "$SOUNDRAKE" --analyze "$LIB" 2>"$BENCH_WORK/analyze.log" ||
  { tail "$BENCH_WORK/analyze.log" >&2; exit 1; }
ours=$(echo "$(date +%s.%N) - $start" | bc)
ourCpu=$(awk '{print $1 + $2}' "$CPU")
tail -1 "$BENCH_WORK/analyze.log" >&2
start=$(date +%s.%N)
/usr/bin/time -o "$CPU" -f "%U %S" sh -c 'find "$1" -name "*.wav" -print0 | xargs -0 -P "$2" -n 1 sh -c '"'"'sox "$0" -n stat 2>/dev/null'"'"'' sh "$LIB" "$(nproc)"
theirs=$(echo "$(date +%s.%N) - $start" | bc)
theirCpu=$(awk '{print $1 + $2}' "$CPU")
rm -rf "$DATA" "$CPU"
echo "Soundrake --analyze: ${ours} s, sox stat: ${theirs} s ($COUNT files)"
echo "processor time per file: Soundrake $(echo "scale=3; 1000 * $ourCpu / $COUNT" | bc) ms, sox $(echo "scale=3; 1000 * $theirCpu / $COUNT" | bc) ms (ratio $(echo "scale=3; $ourCpu / $theirCpu" | bc))"
echo "analyze ratio $(echo "scale=3; $ours / $theirs" | bc)"
