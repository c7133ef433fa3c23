#!/usr/bin/env bash
# bench/run analyze: analysing a library of 10,000 short samples into the index
# (`Soundrake --analyze`, every core) against `sox FILE -n stat` reading each file once, as many
# at a time as there are cores. Prints "analyze ratio R" (our time over sox's).
set -euo pipefail
COUNT=${ANALYZE_COUNT:-10000}
LIB="$BENCH_WORK/analyze-lib-$COUNT"
if [ ! -f "$LIB/.done" ]; then
  rm -rf "$LIB" && mkdir -p "$LIB"
  # One-shots of 0.1 to 1.5 s (decaying tones and noise bursts), 16-bit mono and stereo WAV,
  # a hundred to a folder.
  python3 - "$LIB" "$COUNT" <<'PY'
import math, os, random, struct, sys, wave
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
for i in range(count):
    folder = os.path.join(root, "kit%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    rate, channels = 44100, 1 + (i % 2)
    seconds = 0.1 + 1.4 * rng.random()
    f0, decay, noise = 40 + 2000 * rng.random() ** 2, 3 + 40 * rng.random(), rng.random()
    n = int(rate * seconds)
    frames = bytearray()
    for k in range(n):
        t = k / rate
        v = ((1 - noise) * math.sin(2 * math.pi * f0 * t) + noise * (rng.random() * 2 - 1)) * math.exp(-decay * t)
        s = struct.pack("<h", int(max(-1, min(1, 0.8 * v)) * 32767))
        frames += s * channels
    with wave.open(os.path.join(folder, "hit%05d.wav" % i), "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
PY
  touch "$LIB/.done"
fi
SOUNDRAKE="$SRK_BUILD/bin/Soundrake"
[ -x "$SOUNDRAKE" ] || cmake --build "$SRK_BUILD" --target Soundrake >&2
DATA=$(mktemp -d "$BENCH_WORK/analyze-data.XXXXXX")
cat "$LIB"/kit*/*.wav >/dev/null  # both read the files from the page cache
start=$(date +%s.%N)
XDG_DATA_HOME="$DATA" "$SOUNDRAKE" --analyze "$LIB" 2>"$BENCH_WORK/analyze.log" || { tail "$BENCH_WORK/analyze.log" >&2; exit 1; }
ours=$(echo "$(date +%s.%N) - $start" | bc)
tail -1 "$BENCH_WORK/analyze.log" >&2
start=$(date +%s.%N)
find "$LIB" -name '*.wav' -print0 | xargs -0 -P "$(nproc)" -n 1 sh -c 'sox "$0" -n stat 2>/dev/null'
theirs=$(echo "$(date +%s.%N) - $start" | bc)
rm -rf "$DATA"
echo "Soundrake --analyze: ${ours} s, sox stat: ${theirs} s ($COUNT files)"
echo "analyze ratio $(echo "scale=3; $ours / $theirs" | bc)"
