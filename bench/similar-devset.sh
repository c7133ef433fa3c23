#!/usr/bin/env bash
# bench/run similar-devset: the labelled set the timbre vector is developed on (kept apart from
# bench/similar-precision.sh, which judges it). Drum sounds from as many independent sources as
# Debian offers, each source made apart from the others:
#   fluidr3, timgm6mb, musescore, csound  the General MIDI drum kits of four soundfonts (fluidsynth)
#   opl3      the drum kit of an FM soundfont that imitates an OPL3 chip
#   avl       two acoustic kits recorded for a drum plugin (several velocity layers)
#   freepats  the freepats drum patches, rendered with timidity
#   stk       the drum waves STK's instruments play
#   synth-a, synth-b, synth-c  kits synthesised here: two sox recipes, and one of varied
#             recipes with seeded random parameters (kick, snare, clap, hat, tom, cymbal, cowbell)
#   dm-*, ordrumbox-*, drumhaus-*, javascript30-*  the kits of four public sample collections,
#             mostly drum machines of the 1970s to 1990s, many of them sampling acoustic drums
#             (bench/public-kits.py says which, and what it leaves out)
# Every rendered note is played at two or three velocities without reverb or chorus; the drum map gives
# the class. A sound whose audio is the same as one already kept is dropped. For every sound,
# the share of its five nearest sounds from OTHER SOURCES that are of its class, by our timbre
# vector and by the plain average of MFCCs (the list's second column is the source).
# With "list", only prints the path of the labelled list; with "fit [--write]", runs
# bench/timbre-fit.py (the vector's scales from the calibration set, and how they do here).
set -euo pipefail
SET="$BENCH_WORK/similar-devset3"
LIST="$SET/list.tsv"
for tool in fluidsynth timidity sox python3; do
  command -v $tool >/dev/null || { echo "similar-devset: needs $tool (scripts/deps.sh --test)" >&2; exit 1; }
done
mkdir -p "$SET"
if [ ! -f "$SET/.done" ]; then
  rm -rf "${SET:?}"/* && mkdir -p "$SET/synth"
  python3 - "$SET" <<'PY'
import hashlib, math, os, random, struct, subprocess, sys, wave
out = sys.argv[1]
# Drum-map notes to classes (a side stick, bells, congas ... are left out).
classes = {35: "kick", 36: "kick", 38: "snare", 40: "snare", 39: "clap",
           42: "hat", 44: "hat", 46: "hat",
           41: "tom", 43: "tom", 45: "tom", 47: "tom", 48: "tom", 50: "tom",
           49: "cymbal", 52: "cymbal", 55: "cymbal", 57: "cymbal", 51: "cymbal", 53: "cymbal", 59: "cymbal",
           56: "cowbell"}
SF2, SF3 = "/usr/share/sounds/sf2", "/usr/share/sounds/sf3"
gm_kits = {0: "standard", 8: "room", 16: "power", 24: "electronic", 25: "tr808", 32: "jazz", 40: "brush", 48: "orchestra"}
# (source, font, kits {program: name}, channel, velocities); the acoustic kits are bank 0 presets.
renders = [
    ("fluidr3", f"{SF2}/FluidR3_GM.sf2", gm_kits, 9, [70, 120]),
    ("timgm6mb", f"{SF2}/TimGM6mb.sf2", gm_kits, 9, [70, 120]),
    ("musescore", f"{SF3}/MuseScore_General.sf3", gm_kits, 9, [70, 120]),
    ("csound", f"{SF2}/sf_GMbank.sf2", gm_kits, 9, [70, 120]),
    ("opl3", f"{SF2}/OPL-3_FM_128M.sf2", {0: "standard"}, 9, [70, 120]),
    ("avl", f"{SF2}/Black_Pearl_4_LV2.sf2", {0: "blackpearl"}, 0, [45, 85, 125]),
    ("avl", f"{SF2}/Red_Zeppelin_4_LV2.sf2", {0: "redzeppelin"}, 0, [45, 85, 125]),
]
SLOT = 3.0  # seconds per hit: long enough for a crash to fade
TPQ = 480   # ticks per quarter at 120 BPM: a second is 960 ticks

def var(n):
    b = [n & 0x7F]
    n >>= 7
    while n:
        b.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(b)

def midi(channel, program, hits):
    bank = 1 if channel == 9 else 0
    ev = bytearray()
    ev += var(0) + bytes([0xB0 | channel, 0, bank]) + var(0) + bytes([0xB0 | channel, 32, 0])
    ev += var(0) + bytes([0xC0 | channel, program])
    gap = int(SLOT * 960)
    first = True
    for note, vel in hits:
        ev += var(gap // 2 if first else gap - 96) + bytes([0x90 | channel, note, vel])
        ev += var(96) + bytes([0x80 | channel, note, 0])
        first = False
    ev += var(gap) + bytes([0xFF, 0x2F, 0])
    track = b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPQ) + track

rows, seen = [], set()
def keep(source, kit, name, cls, rate, width, channels, data):
    """Writes one hit unless it is silent or the same audio was kept before."""
    if not any(data): return
    digest = hashlib.sha1(data).hexdigest()
    if digest in seen: return
    seen.add(digest)
    folder = os.path.join(out, kit)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(width); w.setframerate(rate); w.writeframes(data)
    rows.append((path, source, cls))

def cut(source, kit, wav, hits, lead=SLOT / 2):
    """Cuts a render into its hits; lead: where the first hit starts (timidity drops the silence before it)."""
    with wave.open(wav) as w:
        ch, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        data = w.readframes(w.getnframes())
    frame, start, slot = ch * width, int(lead * rate), int(SLOT * rate)
    for i, (note, vel) in enumerate(hits):
        a = start + i * slot
        keep(source, kit, f"{note}-{vel}", classes[note], rate, width, ch, data[a * frame:(a + slot) * frame])

mid, wav = os.path.join(out, "render.mid"), os.path.join(out, "render.wav")
for source, font, kits, channel, velocities in renders:
    if not os.path.isfile(font): sys.exit(f"similar-devset: {font} is missing (scripts/deps.sh --test)")
    hits = [(n, v) for n in sorted(classes) for v in velocities]
    for program, kname in kits.items():
        with open(mid, "wb") as f: f.write(midi(channel, program, hits))
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r", "44100", "-F", wav, font, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cut(source, f"{source}-{kname}", wav, hits)
# freepats, through timidity (its own renderer, effects off)
hits = [(n, v) for n in sorted(classes) for v in [70, 120]]
with open(mid, "wb") as f: f.write(midi(9, 0, hits))
subprocess.run(["timidity", "-c", "/etc/timidity/freepats.cfg", "-Ow", "-s", "44100", "-EFreverb=d", "-EFchorus=d",
                "-o", wav, mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
cut("freepats", "freepats-standard", wav, hits, lead=0.0)
# STK's drum waves: raw 16-bit big-endian mono at 22,050 Hz
RAW = "/usr/share/stk/rawwaves"
for name, cls in [("bassdrum", "kick"), ("snardrum", "snare"), ("hihatcym", "hat"), ("tomhidrm", "tom"),
                  ("tommiddr", "tom"), ("tomlowdr", "tom"), ("crashcym", "cymbal"), ("ridecymb", "cymbal"),
                  ("cowbell1", "cowbell")]:
    raw = open(os.path.join(RAW, name + ".raw"), "rb").read()
    samples = struct.unpack(f">{len(raw) // 2}h", raw[:len(raw) // 2 * 2])
    keep("stk", "stk", name, cls, 22050, 2, 1, struct.pack(f"<{len(samples)}h", *samples))
# synth-c: varied recipes with seeded random parameters, written at 32 kHz
rnd = random.Random(20261213)
RATE = 32000
def lowpass(x, hz):
    a = math.exp(-2 * math.pi * hz / RATE); y, s = [], 0.0
    for v in x: s = (1 - a) * v + a * s; y.append(s)
    return y
def highpass(x, hz):
    low = lowpass(x, hz)
    return [v - l for v, l in zip(x, low)]
def noise(n): return [rnd.uniform(-1, 1) for _ in range(n)]
def env(n, attack, decay):
    return [min(1.0, i / max(1, attack * RATE)) * math.exp(-i / (decay * RATE)) for i in range(n)]
def metallic(n, base):
    # six square waves at inharmonic ratios, as analogue machines make hats and cymbals
    ratios = [1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637]
    return [sum(1.0 if math.sin(2 * math.pi * base * r * i / RATE) >= 0 else -1.0 for r in ratios) / 6 for i in range(n)]
def sweep(n, f0, f1, tau):
    phase, y = 0.0, []
    for i in range(n):
        f = f1 + (f0 - f1) * math.exp(-i / (tau * RATE))
        phase += 2 * math.pi * f / RATE; y.append(math.sin(phase))
    return y
def mix(*parts): return [sum(p) for p in zip(*parts)]
def scale(x, g): return [v * g for v in x]
def recipe(cls):
    r = rnd.uniform
    if cls == "kick":
        n = int(r(0.3, 0.9) * RATE)
        body = [a * b for a, b in zip(sweep(n, r(120, 250), r(40, 65), r(0.02, 0.06)), env(n, 0.001, r(0.08, 0.3)))]
        click = [a * b for a, b in zip(highpass(noise(n), 2000), env(n, 0.0005, 0.004))]
        return mix(body, scale(click, r(0.1, 0.5)))
    if cls == "snare":
        n = int(r(0.25, 0.5) * RATE)
        tone = [a * b for a, b in zip(sweep(n, r(250, 330), r(160, 220), 0.02), env(n, 0.001, r(0.03, 0.08)))]
        rattle = [a * b for a, b in zip(highpass(noise(n), r(800, 2500)), env(n, 0.001, r(0.06, 0.15)))]
        return mix(scale(tone, r(0.3, 0.8)), rattle)
    if cls == "clap":
        n = int(r(0.25, 0.45) * RATE)
        burst = highpass(lowpass(noise(n), r(1800, 3000)), r(600, 1100))
        gaps = [0.0, r(0.008, 0.013), r(0.018, 0.026), r(0.028, 0.04)]
        shape = [max([math.exp(-(i / RATE - g) / 0.006) if i / RATE >= g else 0.0 for g in gaps[:-1]] +
                     [0.7 * math.exp(-(i / RATE - gaps[-1]) / r(0.08, 0.15)) if i / RATE >= gaps[-1] else 0.0])
                 for i in range(n)]
        return [a * b for a, b in zip(burst, shape)]
    if cls == "hat":
        n = int(r(0.06, 0.6) * RATE)
        src = mix(scale(metallic(n, r(300, 420)), r(0.3, 1.0)), scale(noise(n), r(0.2, 0.8)))
        return [a * b for a, b in zip(highpass(highpass(src, r(6000, 8500)), 6000), env(n, 0.0005, n / RATE / 5))]
    if cls == "tom":
        n = int(r(0.4, 0.9) * RATE)
        return [a * b for a, b in zip(sweep(n, r(150, 400), r(80, 200), r(0.05, 0.15)), env(n, 0.001, r(0.12, 0.3)))]
    if cls == "cymbal":
        n = int(r(1.5, 3.0) * RATE)
        src = mix(scale(metallic(n, r(350, 500)), r(0.4, 1.0)), scale(noise(n), r(0.3, 1.0)))
        return [a * b for a, b in zip(highpass(src, r(3000, 5000)), env(n, 0.001, r(0.4, 0.9)))]
    n = int(r(0.2, 0.45) * RATE)  # cowbell: two detuned squares through a band
    f = r(520, 600)
    sq = [(1.0 if math.sin(2 * math.pi * f * i / RATE) >= 0 else -1.0) +
          (1.0 if math.sin(2 * math.pi * f * 1.48 * i / RATE) >= 0 else -1.0) for i in range(n)]
    band = highpass(lowpass(sq, r(1500, 2500)), r(400, 700))
    return [a * b for a, b in zip(band, env(n, 0.001, r(0.05, 0.12)))]
for cls in ["kick", "snare", "clap", "hat", "tom", "cymbal", "cowbell"]:
    for i in range(4):
        x = recipe(cls)
        peak = max(abs(v) for v in x) or 1.0
        g = rnd.uniform(0.3, 0.9) / peak
        pcm = struct.pack(f"<{len(x)}h", *[int(max(-32767, min(32767, v * g * 32767))) for v in x])
        keep("synth-c", "synth-c", f"{cls}{i}", cls, RATE, 2, 1, pcm)
for p in (mid, wav):
    if os.path.exists(p): os.remove(p)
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
# The public kits (bench/public-kits.py), read from $SRK_PUBLIC_KITS or cloned at pinned commits.
KITS="${SRK_PUBLIC_KITS:-$BENCH_WORK/public-kits}"
if [ -z "${SRK_PUBLIC_KITS:-}" ]; then
  mkdir -p "$KITS"
  while read -r name url commit paths; do
    [ -d "$KITS/$name" ] && continue
    { git clone -q --no-checkout "$url" "$KITS/$name" && git -C "$KITS/$name" checkout -q "$commit" -- $paths; } 2>/dev/null \
      || { rm -rf "${KITS:?}/$name"; echo "similar-devset: could not fetch $url; going on without it" >&2; }
  done <<'EOF'
tidal-drum-machines https://github.com/ritchse/tidal-drum-machines dae76bce3b737ced11f1e3315305c98b30f4c737 machines
ordrumbox-v2 https://github.com/cadeli/ordrumbox-v2 4f5a18fa09f91d2f03e53e72b8dc61ebd0fad48a assets/kits
drumhaus https://github.com/mxfng/drumhaus 74a59c4e689158971708eb4ba180b3e4642f0e54 public/samples
JavaScript30 https://github.com/wesbos/JavaScript30 c36f2ed261eacb3e9ad83c05eb2fd3a4f72cc82f 01*Drum*Kit/sounds
EOF
fi
# Sounds that the outside set of bench/similar-precision.sh holds are dropped from these.
python3 "$(dirname "$0")/public-kits.py" "$KITS" "${SRK_DIRT_SAMPLES:-$BENCH_WORK/Dirt-Samples}" "$SET/public.tsv"
cat "$SET/list.tsv" "$SET/public.tsv" >"$SET/all.tsv"
LIST="$SET/all.tsv"
if [ "${1:-}" = list ]; then echo "$LIST"; exit 0; fi
if [ "${1:-}" = fit ]; then
  shift
  bash "$(dirname "$0")/analysis-calibrate.sh" >/dev/null
  "$SRK_BUILD/bench/srk_bench_analysis" measures "$BENCH_WORK/calibrate"/*.wav >"$SET/calibration.tsv" 2>/dev/null
  cut -f1 "$LIST" | tr '\n' '\0' | xargs -0 "$SRK_BUILD/bench/srk_bench_analysis" measures >"$SET/measures.tsv" 2>/dev/null
  exec /usr/bin/python3 "$(dirname "$0")/timbre-fit.py" "$SET/calibration.tsv" "$SET/measures.tsv" "$LIST" "$@"
fi
cut -f2,3 "$LIST" | sort | uniq -c | awk '{printf "%s/%s:%s ", $2, $3, $1} END {print ""}'
result=$("$SRK_BUILD/bench/srk_bench_analysis" precision "$LIST")
echo "$result"
ours=$(echo "$result" | sed -n 's/.*timbre vector \([0-9.]*\),.*/\1/p')
base=$(echo "$result" | sed -n 's/.*MFCC average \([0-9.]*\).*/\1/p')
echo "similar-devset value $ours precision-at-5 (MFCC average $base)"
