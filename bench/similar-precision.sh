#!/usr/bin/env bash
# bench/run similar-precision: does a sound find sounds of its kind in other kits? An outside,
# labelled set: the drum kits that Debian's hydrogen package ships (each drumkit.xml names its
# instruments; the names give the class), and a kit synthesised here with sox. For every
# sound, the share of its five nearest sounds from other kits that are of its class, by our
# timbre vector and by the plain average of MFCCs.
set -euo pipefail
KITS=/usr/share/hydrogen/data/drumkits
[ -d "$KITS" ] || { echo "similar-precision: needs Debian's hydrogen package ($KITS)" >&2; exit 1; }
SET="$BENCH_WORK/similar-precision"
mkdir -p "$SET/synth"
LIST="$SET/list.tsv"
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
if [ ! -f "$S/.done" ]; then
  for v in 1 2 3; do
    sox -n -r 44100 -b 16 "$S/kick$v.wav" synth 0.45 sine $((140+v*20)):$((40+v*5)) fade 0 0.45 0.4
    sox -n -r 44100 -b 16 "$S/snare$v.wav" synth 0.3 whitenoise bandpass $((1500+v*400)) 1800 synth 0.3 sine mix $((170+v*20)) fade 0 0.3 0.27
    sox -n -r 44100 -b 16 "$S/clap$v.wav" synth 0.2 pinknoise bandpass $((1100+v*150)) 600 fade 0 0.2 0.19 repeat 2 trim 0 0.25
    sox -n -r 44100 -b 16 "$S/hatc$v.wav" synth 0.07 whitenoise highpass $((6500+v*700)) fade 0 0.07 0.065
    sox -n -r 44100 -b 16 "$S/hato$v.wav" synth 0.6 whitenoise highpass $((6000+v*700)) fade 0 0.6 0.55
    sox -n -r 44100 -b 16 "$S/tom$v.wav" synth 0.5 sine $((200+v*40)):$((90+v*30)) fade 0 0.5 0.45
    sox -n -r 44100 -b 16 "$S/cym$v.wav" synth 2.5 whitenoise highpass $((4000+v*500)) fade 0 2.5 2.4
  done
  touch "$S/.done"
fi
for v in 1 2 3; do
  printf '%s\tsynth\tkick\n%s\tsynth\tsnare\n%s\tsynth\tclap\n%s\tsynth\that\n%s\tsynth\that\n%s\tsynth\ttom\n%s\tsynth\tcymbal\n' \
    "$S/kick$v.wav" "$S/snare$v.wav" "$S/clap$v.wav" "$S/hatc$v.wav" "$S/hato$v.wav" "$S/tom$v.wav" "$S/cym$v.wav" >>"$LIST"
done
cut -f2,3 "$LIST" | sort | uniq -c | awk '{printf "%s/%s:%s ", $2, $3, $1} END {print ""}'
result=$("$SRK_BUILD/bench/srk_bench_analysis" precision "$LIST")
echo "$result"
ours=$(echo "$result" | sed -n 's/.*timbre vector \([0-9.]*\),.*/\1/p')
base=$(echo "$result" | sed -n 's/.*MFCC average \([0-9.]*\).*/\1/p')
echo "similar-precision value $ours precision-at-5 (MFCC average $base)"
