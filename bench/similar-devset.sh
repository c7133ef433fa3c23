#!/usr/bin/env bash
# bench/run similar-devset: the labelled set the timbre vector is developed on (kept apart from
# bench/similar-precision.sh, which judges it). General MIDI drum kits rendered with fluidsynth
# from Debian's soundfonts, each note at two velocities (the drum map gives the class), and two
# kits synthesised here with sox; for every sound, the share of its five nearest sounds from
# other kits that are of its class, by our timbre vector and by the plain average of MFCCs.
# With "list", only prints the path of the labelled list (for other tools).
set -euo pipefail
SET="$BENCH_WORK/similar-devset"
LIST="$SET/list.tsv"
command -v fluidsynth >/dev/null || { echo "similar-devset: needs fluidsynth" >&2; exit 1; }
mkdir -p "$SET"
if [ ! -f "$SET/.done" ]; then
  rm -rf "${SET:?}"/* && mkdir -p "$SET/synth"
  python3 - "$SET" <<'PY'
import hashlib, os, struct, subprocess, sys, wave
out = sys.argv[1]
# Drum-map notes to classes (a side stick, bells, congas ... are left out).
classes = {35: "kick", 36: "kick", 38: "snare", 40: "snare", 39: "clap",
           42: "hat", 44: "hat", 46: "hat",
           41: "tom", 43: "tom", 45: "tom", 47: "tom", 48: "tom", 50: "tom",
           49: "cymbal", 52: "cymbal", 55: "cymbal", 57: "cymbal", 51: "cymbal", 53: "cymbal", 59: "cymbal",
           56: "cowbell"}
fonts = [f for f in ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                     "/usr/share/sounds/sf3/MuseScore_General.sf3", "/usr/share/sounds/sf2/MuseScore_General.sf2"]
         if os.path.isfile(f)]
kits = {0: "standard", 8: "room", 16: "power", 24: "electronic", 25: "tr808", 32: "jazz", 40: "brush", 48: "orchestra"}
velocities = [70, 120]
SLOT = 3.0  # seconds per hit: long enough for a crash to fade
TPQ = 480   # ticks per quarter at 120 BPM: a second is 960 ticks

def var(n):
    b = [n & 0x7F]
    n >>= 7
    while n:
        b.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(b)

def midi(program, hits):
    ev = bytearray()
    ev += var(0) + bytes([0xB9, 0, 1]) + var(0) + bytes([0xB9, 32, 0]) + var(0) + bytes([0xC9, program])
    gap = int(SLOT * 960)
    first = True
    for note, vel in hits:
        ev += var(gap // 2 if first else gap - 96) + bytes([0x99, note, vel])
        ev += var(96) + bytes([0x89, note, 0])
        first = False
    ev += var(gap) + bytes([0xFF, 0x2F, 0])
    track = b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPQ) + track

hits = [(n, v) for n in sorted(classes) for v in velocities]
rows, seen = [], set()
for font in fonts:
    fname = os.path.splitext(os.path.basename(font))[0]
    for program, kname in kits.items():
        mid = os.path.join(out, "render.mid")
        with open(mid, "wb") as f: f.write(midi(program, hits))
        wav = os.path.join(out, "render.wav")
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r", "44100", "-F", wav, font, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(wav) as w:
            ch, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
            data = w.readframes(w.getnframes())
        frame = ch * width
        start = int(SLOT / 2 * rate)
        slot = int(SLOT * rate)
        pieces = []
        for i, (note, vel) in enumerate(hits):
            a = start + i * slot
            pieces.append(data[a * frame:(a + slot) * frame])
        # Kits of one font share many sounds, and a kit the font does not have falls back to
        # another: a sound heard before is no new sound of this kit.
        kit = f"{fname}-{kname}"
        for (note, vel), piece in zip(hits, pieces):
            if max(piece, default=0) == 0: continue  # a note the kit lacks
            digest = hashlib.sha1(piece).hexdigest()
            if digest in seen: continue
            seen.add(digest)
            os.makedirs(os.path.join(out, kit), exist_ok=True)
            path = os.path.join(out, kit, f"{note}-{vel}.wav")
            with wave.open(path, "wb") as w:
                w.setnchannels(ch); w.setsampwidth(width); w.setframerate(rate); w.writeframes(piece)
            rows.append((path, kit, classes[note]))
for p in ("render.mid", "render.wav"):
    if os.path.exists(os.path.join(out, p)): os.remove(os.path.join(out, p))
with open(os.path.join(out, "list.tsv"), "w") as f:
    for r in rows: f.write("\t".join(r) + "\n")
PY
  # Two synthesised kits: a sine-and-click one and a noisy, filtered one.
  S="$SET/synth"
  mkdir -p "$S/a" "$S/b"
  for v in 1 2; do
    sox -n -r 48000 -b 24 "$S/a/kick$v.wav" synth 0.6 sine $((110+v*30)):$((45+v*3)) synth 0.6 square mix 1200 fade 0 0.6 0.55 gain -3
    sox -n -r 48000 -b 24 "$S/a/snare$v.wav" synth 0.25 noise lowpass 7000 synth 0.25 triangle mix $((190+v*15)) fade 0.001 0.25 0.23 gain -3
    sox -n -r 48000 -b 24 "$S/a/hat$v.wav" synth 0.05 noise highpass $((8000+v*600)) fade 0 0.05 0.045 gain -3
    sox -n -r 48000 -b 24 "$S/a/tom$v.wav" synth 0.4 triangle $((150+v*60)):$((110+v*40)) fade 0 0.4 0.38 gain -3
    sox -n -r 48000 -b 24 "$S/a/cym$v.wav" synth 3 noise bandpass $((7000+v*800)) 5000 fade 0 3 2.9 gain -3
    sox -n -r 48000 -b 24 "$S/a/cowbell$v.wav" synth 0.3 square $((540+v*20)) synth 0.3 square mix $((800+v*30)) bandpass 900 600 fade 0 0.3 0.28 gain -3
    sox -n -r 22050 -b 16 "$S/b/kick$v.wav" synth 0.35 sine $((90+v*20)):$((50+v*4)) overdrive 8 fade 0 0.35 0.3 gain -6
    sox -n -r 22050 -b 16 "$S/b/snare$v.wav" synth 0.18 pinknoise highpass 400 fade 0 0.18 0.17 gain -3
    sox -n -r 22050 -b 16 "$S/b/clap$v.wav" synth 0.03 noise bandpass $((1200+v*200)) 800 pad 0 0.01 repeat 3 fade 0 0.16 0.1 gain -3
    sox -n -r 22050 -b 16 "$S/b/hat$v.wav" synth 0.35 noise highpass $((7000+v*500)) fade 0 0.35 0.33 gain -3
    sox -n -r 22050 -b 16 "$S/b/tom$v.wav" synth 0.6 sine $((120+v*50)):$((80+v*30)) fade 0 0.6 0.58 gain -3
    sox -n -r 22050 -b 16 "$S/b/cym$v.wav" synth 1.8 noise highpass $((5000+v*400)) fade 0 1.8 1.75 gain -3
  done
  for k in a b; do
    for f in "$S/$k"/*.wav; do
      c=$(basename "$f" .wav); c=${c%[0-9]}; [ "$c" = cym ] && c=cymbal
      printf '%s\tsynth-%s\t%s\n' "$f" "$k" "$c" >>"$LIST"
    done
  done
  touch "$SET/.done"
fi
if [ "${1:-}" = list ]; then echo "$LIST"; exit 0; fi
cut -f2,3 "$LIST" | sort | uniq -c | awk '{printf "%s/%s:%s ", $2, $3, $1} END {print ""}'
result=$("$SRK_BUILD/bench/srk_bench_analysis" precision "$LIST")
echo "$result"
ours=$(echo "$result" | sed -n 's/.*timbre vector \([0-9.]*\),.*/\1/p')
base=$(echo "$result" | sed -n 's/.*MFCC average \([0-9.]*\).*/\1/p')
echo "similar-devset value $ours precision-at-5 (MFCC average $base)"
