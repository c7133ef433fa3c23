#!/usr/bin/env bash
# bench/run similar-precision: does a sound find sounds of its kind in other kits? Outside,
# labelled sets that the timbre vector was never developed on:
#   hydrogen  the drum kits that Debian's hydrogen package ships (each drumkit.xml names its
#             instruments; the names give the class), and a kit synthesised here with sox;
#   dirt      the labelled drum-machine and acoustic kits of the public Dirt-Samples collection
#             (github.com/tidalcycles/Dirt-Samples at a fixed commit): TR-808, TR-909, DR-55,
#             DR-110, DrumTraks, a Sequential kit, a LinnDrum's hats and kick, an Analog Rytm's
#             snares, a Gretsch acoustic kit and the small kits of its electro, tech, house, jazz,
#             hh and ifdrums folders. The folder and file names give the class; at most six sounds of
#             a class from one kit (evenly through its sorted names, as some kits sweep a knob
#             over 25 settings), and a file whose bytes were already taken is dropped.
# For every sound, the share of its five nearest sounds from other kits that are of its class,
# by our timbre vector and by the plain average of MFCCs: on each set, and on both together
# (the last line). The collection is read from $SRK_DIRT_SAMPLES, or cloned into the bench's
# work folder; without it only the hydrogen set is measured.
set -euo pipefail
KITS=/usr/share/hydrogen/data/drumkits
[ -d "$KITS" ] || { echo "similar-precision: needs Debian's hydrogen package ($KITS)" >&2; exit 1; }
SET="$BENCH_WORK/similar-precision"
mkdir -p "$SET/synth"
LIST="$SET/hydrogen.tsv"
python3 - "$KITS" "$LIST" <<'PY'
import os, re, sys, xml.etree.ElementTree as ET
kits, out = sys.argv[1], sys.argv[2]
# Instrument names to classes (a closed, open or pedal hi-hat is a hat); names that fit none
# (bells, congas ...) are left out.
classes = [("kick", r"kick|bass ?drum"), ("snare", r"snare|rim"), ("clap", r"clap"),
           ("hat", r"hat"), ("tom", r"tom"), ("cymbal", r"crash|ride|splash|cymbal|china"),
           ("cowbell", r"cowbell")]
def strip(tag): return tag.split('}')[-1]
rows = []
for kit in sorted(os.listdir(kits)):
    xml = os.path.join(kits, kit, "drumkit.xml")
    if not os.path.isfile(xml): continue
    for inst in ET.parse(xml).getroot().iter():
        if strip(inst.tag) != "instrument": continue
        name = next((c.text or "" for c in inst if strip(c.tag) == "name"), "")
        cls = next((c for c, rx in classes if re.search(rx, name, re.I)), None)
        if cls is None: continue
        for el in inst.iter():
            if strip(el.tag) == "filename" and el.text:
                path = os.path.join(kits, kit, el.text)
                if os.path.isfile(path): rows.append((path, kit, cls))
with open(out, "w") as f:
    for r in sorted(set(rows)): f.write("\t".join(r) + "\n")
PY
# The synthesised kit: three variants of each class.
S="$SET/synth"
if [ ! -f "$S/.done-repeatable" ]; then
  for v in 1 2 3; do
    sox -R -n -r 44100 -b 16 "$S/kick$v.wav" synth 0.45 sine $((140+v*20)):$((40+v*5)) fade 0 0.45 0.4
    sox -R -n -r 44100 -b 16 "$S/snare$v.wav" synth 0.3 whitenoise bandpass $((1500+v*400)) 1800 synth 0.3 sine mix $((170+v*20)) fade 0 0.3 0.27
    sox -R -n -r 44100 -b 16 "$S/clap$v.wav" synth 0.2 pinknoise bandpass $((1100+v*150)) 600 fade 0 0.2 0.19 repeat 2 trim 0 0.25
    sox -R -n -r 44100 -b 16 "$S/hatc$v.wav" synth 0.07 whitenoise highpass $((6500+v*700)) fade 0 0.07 0.065
    sox -R -n -r 44100 -b 16 "$S/hato$v.wav" synth 0.6 whitenoise highpass $((6000+v*700)) fade 0 0.6 0.55
    sox -R -n -r 44100 -b 16 "$S/tom$v.wav" synth 0.5 sine $((200+v*40)):$((90+v*30)) fade 0 0.5 0.45
    sox -R -n -r 44100 -b 16 "$S/cym$v.wav" synth 2.5 whitenoise highpass $((4000+v*500)) fade 0 2.5 2.4
  done
  touch "$S/.done-repeatable"
fi
for v in 1 2 3; do
  printf '%s\tsynth\tkick\n%s\tsynth\tsnare\n%s\tsynth\tclap\n%s\tsynth\that\n%s\tsynth\that\n%s\tsynth\ttom\n%s\tsynth\tcymbal\n' \
    "$S/kick$v.wav" "$S/snare$v.wav" "$S/clap$v.wav" "$S/hatc$v.wav" "$S/hato$v.wav" "$S/tom$v.wav" "$S/cym$v.wav" >>"$LIST"
done
DIRT_COMMIT=c74fc80f8db8038f6a33648ffef5ac00a07ad402
DIRT="${SRK_DIRT_SAMPLES:-$BENCH_WORK/Dirt-Samples}"
if [ ! -d "$DIRT/gretsch" ] && [ -z "${SRK_DIRT_SAMPLES:-}" ]; then
  git clone -q https://github.com/tidalcycles/Dirt-Samples "$DIRT" 2>/dev/null \
    && git -C "$DIRT" checkout -q "$DIRT_COMMIT" || rm -rf "$DIRT"
fi
DIRT_LIST="$SET/dirt.tsv"
: >"$DIRT_LIST"
if [ -d "$DIRT/gretsch" ]; then
  python3 - "$DIRT" "$DIRT_LIST" <<'PY'
import fnmatch, hashlib, os, sys
root, out = sys.argv[1], sys.argv[2]
# kit: (folder/file pattern, class); patterns are matched case-insensitively. Rim shots count as
# snares, as in the hydrogen set; congas, claves, maracas, percussion and effects are left out,
# and so are names that fit two classes (the Gretsch "kicksnare") or none ("flam").
kits = {
    "tr808": [("808bd/*", "kick"), ("808sd/*", "snare"), ("808cy/*", "cymbal"), ("808hc/*", "hat"),
              ("808oh/*", "hat"), ("808lt/*", "tom"), ("808mt/*", "tom"), ("808ht/*", "tom"),
              ("808/cb.wav", "cowbell"), ("808/ch.wav", "hat"), ("808/cp.wav", "clap"), ("808/rs.wav", "snare")],
    "tr909": [("bd/*", "kick"), ("sn/*", "snare"), ("lt/*", "tom"), ("mt/*", "tom"), ("ht/*", "tom"),
              ("hc/*", "hat"), ("ho/*", "hat"), ("cr/*", "cymbal"), ("cp/*", "clap")],
    "gretsch": [("gretsch/*_kick.wav", "kick"), ("gretsch/*_snare*", "snare"), ("gretsch/*_brushsnare*", "snare"),
                ("gretsch/*tom.wav", "tom"), ("gretsch/*hat*", "hat"), ("gretsch/*cowbell*", "cowbell"),
                ("gretsch/*cymbal*", "cymbal"), ("gretsch/*ride*", "cymbal")],
    "drumtraks": [("drumtraks/*claps*", "clap"), ("drumtraks/*cowbell*", "cowbell"), ("drumtraks/*crash*", "cymbal"),
                  ("drumtraks/*ride*", "cymbal"), ("drumtraks/*hat*", "hat"), ("drumtraks/*kick*", "kick"),
                  ("drumtraks/*rimshot*", "snare"), ("drumtraks/*snare*", "snare"), ("drumtraks/*tom*", "tom")],
    "dr55": [("dr55/*hi hat*", "hat"), ("dr55/*kick*", "kick"), ("dr55/*rimshot*", "snare"), ("dr55/*snare*", "snare")],
    "dr110": [("dr2/*cht*", "hat"), ("dr2/*oht*", "hat"), ("dr2/*clp*", "clap"), ("dr2/*cym*", "cymbal"),
              ("dr2/*kik*", "kick"), ("dr2/*snr*", "snare")],
    "sequential": [("sequential/*clap*", "clap"), ("sequential/*crash*", "cymbal"), ("sequential/*hat closed*", "hat"),
                   ("sequential/*openhat*", "hat"), ("sequential/*kick*", "kick"), ("sequential/*snare*", "snare"),
                   ("sequential/*tom tom*", "tom")],
    "linn": [("linnhats/*", "hat"), ("kicklinn/*", "kick")],
    "rytm": [("sd/*", "snare"), ("rs/*", "snare"), ("cb/*", "cowbell")],
    "ifdrums": [("ifdrums/*bd*", "kick"), ("ifdrums/*hh*", "hat"), ("ifdrums/*sd*", "snare")],
}
for folder, prefix in (("electro1", "et1"), ("tech", "tn1"), ("hh", "hh3")):
    kits[folder] = [(f"{folder}/*closedhh*", "hat"), (f"{folder}/*openhh*", "hat"), (f"{folder}/*crash*", "cymbal"),
                    (f"{folder}/*ride*", "cymbal"), (f"{folder}/*kick*", "kick"), (f"{folder}/*snare*", "snare")]
for folder in ("house", "jazz"):
    kits[folder] = [(f"{folder}/*_bd.wav", "kick"), (f"{folder}/*_cb.wav", "cowbell"), (f"{folder}/*_hh.wav", "hat"),
                    (f"{folder}/*_oh.wav", "hat"), (f"{folder}/*_sn.wav", "snare")]
files = []
for folder in sorted(os.listdir(root)):
    d = os.path.join(root, folder)
    if os.path.isdir(d) and not folder.startswith("."):
        files += [f"{folder}/{name}" for name in sorted(os.listdir(d)) if name.lower().endswith(".wav")]
seen, rows = set(), []
for kit, rules in kits.items():
    by_class = {}
    for f in files:
        classes = {c for pattern, c in rules if fnmatch.fnmatch(f.lower(), pattern)}
        if len(classes) == 1: by_class.setdefault(classes.pop(), []).append(f)
    for cls, members in sorted(by_class.items()):
        step = max(1, len(members) / 6)
        for f in [members[int(i * step)] for i in range(min(6, len(members)))]:
            digest = hashlib.sha1(open(os.path.join(root, f), "rb").read()).hexdigest()
            if digest in seen: continue
            seen.add(digest)
            rows.append((os.path.join(root, f), "dirt-" + kit, cls))
with open(out, "w") as o:
    for r in rows: o.write("\t".join(r) + "\n")
PY
else
  echo "similar-precision: no Dirt-Samples checkout (set SRK_DIRT_SAMPLES); measuring the hydrogen set only" >&2
fi
LISTS=("$LIST")
[ -s "$DIRT_LIST" ] && LISTS+=("$DIRT_LIST")
for l in "${LISTS[@]}"; do  # the kits and classes of each set
  echo "$(basename "$l"): $(cut -f2,3 "$l" | sort | uniq -c | awk '{printf "%s/%s:%s ", $2, $3, $1}')"
done
# Each set's figures, then (with both) the two together: the last figures are the value.
result=$("$SRK_BUILD/bench/srk_bench_analysis" precision "${LISTS[@]}")
echo "$result"
ours=$(echo "$result" | sed -n 's/.*timbre vector \([0-9.]*\),.*/\1/p' | tail -1)
base=$(echo "$result" | sed -n 's/.*MFCC average \([0-9.]*\).*/\1/p' | tail -1)
echo "similar-precision value $ours precision-at-5 (MFCC average $base)"
