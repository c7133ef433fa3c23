#!/usr/bin/env bash
# bench/run tempo-outside: the detected tempo on sounds nobody here made or tuned to, against
# `aubio tempo` on the same files. The set is built once in the bench work folder:
#   - the demo songs of Debian's hydrogen package, rendered with h2cli at their stored tempo,
#     cut into loops of whole bars (1, 2 and 4 bars) and into takes of 3 to 12 bars that end
#     mid-bar (the truth is the song's tempo);
#   - the one-shots of the drum kits the package ships (the truth is "no beat").
# Judged: a loop is right when its tempo is the song's within 0.05 BPM (a whole-beat tempo),
# "near" when within 1 BPM but not exact; a take is right within 1 BPM; "octave" is half or
# twice the tempo; a one-shot is right when it gets no tempo (0).
# Last line: "tempo-outside value N right-of-M" for Soundrake.
set -euo pipefail
ROOT=${SRK_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
SOUNDRAKE=${SOUNDRAKE:-$SRK_BUILD/bin/Soundrake}
WORK="$BENCH_WORK/tempo-outside"
SONGS=${H2_SONGS:-/usr/share/hydrogen/data/demo_songs}
KITS=${H2_KITS:-/usr/share/hydrogen/data/drumkits}
for tool in h2cli aubio sox python3; do
  command -v "$tool" >/dev/null || { echo "tempo-outside: $tool is needed (scripts/deps.sh installs it)" >&2; exit 2; }
done
[ -x "$SOUNDRAKE" ] || { echo "tempo-outside: no Soundrake at $SOUNDRAKE" >&2; exit 2; }

if [ ! -f "$WORK/set/truth.tsv" ]; then
  rm -rf "$WORK/render" "$WORK/set.partial"
  mkdir -p "$WORK/render" "$WORK/set.partial/loops" "$WORK/set.partial/takes" "$WORK/set.partial/one-shots"
  for song in "$SONGS"/*.h2song; do
    name=$(basename "$song" .h2song)
    echo "tempo-outside: rendering $name" >&2
    # h2cli exports without a sound card; it complains about the missing ALSA devices.
    timeout 900 h2cli -s "$song" -o "$WORK/render/$name.wav" >"$WORK/render/$name.log" 2>&1 ||
      echo "tempo-outside: h2cli failed on $name (see $WORK/render/$name.log)" >&2
  done
  python3 - "$SONGS" "$WORK/render" "$WORK/set.partial" <<'PY'
import os, re, sys, wave

songs, render, out = sys.argv[1:4]
truth = []
for song in sorted(os.listdir(songs)):
    if not song.endswith(".h2song"):
        continue
    name = song[:-len(".h2song")]
    wav = os.path.join(render, name + ".wav")
    if not os.path.exists(wav):
        continue
    text = open(os.path.join(songs, song), encoding="utf-8", errors="replace").read()
    bpm = float(re.search(r"<bpm>([0-9.]+)</bpm>", text).group(1))
    # Pattern sizes are in ticks of 48 to the beat: 192 is a bar of four.
    size = int(re.search(r"<size>([0-9]+)</size>", text).group(1))
    beats_per_bar = size / 48.0
    with wave.open(wav, "rb") as w:
        rate, channels, width, frames = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
        data = w.readframes(frames)
    frame_bytes = channels * width
    bar = beats_per_bar * 60.0 / bpm
    # Leave the last second alone: the song's ending rings out there.
    whole_bars = int((frames / rate - 1.0) / bar)

    def cut(kind, label, start_bars, length_bars):
        a = int(round(start_bars * bar * rate))
        b = int(round((start_bars + length_bars) * bar * rate))
        if b > frames or b - a < rate // 4:
            return
        path = os.path.join(out, kind, "%s %s.wav" % (name, label))
        with wave.open(path, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(rate)
            w.writeframes(data[a * frame_bytes:b * frame_bytes])
        truth.append((os.path.join(kind, os.path.basename(path)), kind, bpm))

    for bars, start in ((1, 1), (2, 2), (4, 4), (1, 7), (2, 9), (4, 12), (2, 16)):
        if start + bars <= whole_bars:
            cut("loops", "loop %d bars from bar %d" % (bars, start + 1), start, bars)
    for length, start in ((3.3, 0), (4.6, 2), (5.55, 1), (7.7, 0), (9.35, 3), (11.4, 0)):
        if start + length <= whole_bars:
            cut("takes", "take %.2f bars from bar %d" % (length, start + 1), start, length)
with open(os.path.join(out, "truth.tsv"), "a") as f:
    for path, kind, bpm in truth:
        f.write("%s\t%s\t%s\n" % (path, kind, bpm))
PY
  for kit in "$KITS"/*/; do
    kitname=$(basename "$kit")
    for f in "$kit"*.wav "$kit"*.flac; do
      [ -e "$f" ] || continue
      base=$(basename "${f%.*}")
      # The same 16-bit WAVE for both tools (aubio reads no FLAC here).
      sox "$f" -b 16 "$WORK/set.partial/one-shots/$kitname $base.wav" 2>/dev/null || continue
      printf '%s\t%s\t%s\n' "one-shots/$kitname $base.wav" one-shots 0 >>"$WORK/set.partial/truth.tsv"
    done
  done
  rm -rf "$WORK/set"
  mv "$WORK/set.partial" "$WORK/set"
fi

cd "$WORK/set"
mapfile -t files < <(cut -f1 truth.tsv)
"$SOUNDRAKE" --tempo "${files[@]}" >"$WORK/ours.tsv" 2>"$WORK/ours.err" || true
: >"$WORK/aubio.tsv"
for f in "${files[@]}"; do
  v=$(aubio tempo "$f" 2>/dev/null | awk '/bpm/ { v = $1 } END { print v + 0 }')
  printf '%s\t%s\n' "$f" "${v:-0}" >>"$WORK/aubio.tsv"
done

python3 - "$WORK/set/truth.tsv" "$WORK/ours.tsv" "$WORK/aubio.tsv" <<'PY'
import sys

truth = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]


def answers(path):
    got = {}
    for line in open(path):
        name, _, value = line.rstrip("\n").rpartition("\t")
        try:
            got[name] = float(value)
        except ValueError:
            pass
    return got


def judge(kind, bpm, got):
    if got is None or got == 0.0:
        return "right" if kind == "one-shots" else "0"
    if kind == "one-shots":
        return "wrong"
    if kind == "loops" and abs(got - bpm) <= 0.05:
        return "right"
    if abs(got - bpm) <= 1.0:
        return "near" if kind == "loops" else "right"
    if abs(got - 2 * bpm) <= 2.0 or abs(got - bpm / 2) <= 0.5:
        return "octave"
    return "wrong"


tools = (("Soundrake", answers(sys.argv[2])), ("aubio tempo", answers(sys.argv[3])))
columns = ("right", "near", "octave", "0", "wrong")
print("%-10s %-12s %5s %6s %5s %7s %4s %6s" % ("set", "tool", "files", *columns))
ours_right = 0
for kind in ("loops", "takes", "one-shots"):
    rows = [t for t in truth if t[1] == kind]
    for tool, got in tools:
        counts = dict.fromkeys(columns, 0)
        for name, _, bpm in rows:
            counts[judge(kind, float(bpm), got.get(name))] += 1
        print("%-10s %-12s %5d %6d %5d %7d %4d %6d" % (kind, tool, len(rows), *(counts[c] for c in columns)))
        if tool == "Soundrake":
            ours_right += counts["right"]
wrong = [(n, k, b, tools[0][1].get(n)) for n, k, b in truth if judge(k, float(b), tools[0][1].get(n)) not in ("right",)]
for n, k, b, g in wrong:
    print("  Soundrake %s: %s (truth %s)" % (n, g, b), file=sys.stderr)
print("tempo-outside value %d right-of-%d" % (ours_right, len(truth)))
PY
