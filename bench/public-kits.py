#!/usr/bin/env python3
"""Lists the labelled one-shots of three public sample collections for the development set.

Usage: public-kits.py KITS_DIR OUTSIDE_DIR LIST

KITS_DIR holds checkouts of
  tidal-drum-machines  github.com/ritchse/tidal-drum-machines: some seventy drum machines, one
                       folder per machine and sound ("rolandtr707-bd"); each machine is a source
  ordrumbox-v2         github.com/cadeli/ordrumbox-v2: the kits of a drum machine program
  drumhaus             github.com/mxfng/drumhaus: the kits of a browser drum machine
  JavaScript30         github.com/wesbos/JavaScript30: the kit of its first lesson
A missing checkout is skipped. Each kit of the three smaller collections is a source of its own.

The machines that the outside sets also hold (the TR-808, TR-909, DR-55, DR-110, the Sequential
machines, every Linn) are left out, and so is any sound whose audio is the same as a file under
OUTSIDE_DIR (the Dirt-Samples checkout), so that nothing judged there is learnt here. A kit gives
at most six sounds of a class, taken evenly through its sorted names, as in the outside sets; rim
shots count as snares. Writes "path<TAB>source<TAB>class" rows to LIST.
"""
import hashlib, os, re, sys, wave

kits_dir, outside_dir, out = sys.argv[1:4]
PER_CLASS = 6

# folder suffix of tidal-drum-machines to class; perc, misc, shakers, tambourines and effects stay out
SUFFIX = {"bd": "kick", "sd": "snare", "rim": "snare", "cp": "clap", "hh": "hat", "oh": "hat",
          "cr": "cymbal", "rd": "cymbal", "lt": "tom", "mt": "tom", "ht": "tom", "cb": "cowbell"}
SKIPPED_MACHINES = re.compile(r"^(RolandTR808|RolandTR909|BossDR55|BossDR110|SequentialCircuits.*|.*Linn.*)$")
# words of a file name to class, for the collections labelled by name
WORDS = {"kick": "kick", "bd": "kick", "snare": "snare", "rimshot": "snare", "rim": "snare",
         "clap": "clap", "chh": "hat", "ohh": "hat", "hat": "hat", "hihat": "hat", "openhat": "hat",
         "ohat": "hat", "crash": "cymbal", "ride": "cymbal", "cymbal": "cymbal", "tom": "tom",
         "hitom": "tom", "midtom": "tom", "lowtom": "tom", "cow": "cowbell", "cowbell": "cowbell"}


def audio_digest(path):
    """The digest of a file's sample frames (a copy with other chunks around them is the same sound)."""
    try:
        with wave.open(path) as w:
            data = w.readframes(w.getnframes())
    except (wave.Error, EOFError, OSError):
        data = open(path, "rb").read()
    return hashlib.sha1(data).hexdigest()


def by_name(path):
    words = {WORDS[w] for w in re.split(r"[^a-z]+", os.path.splitext(os.path.basename(path))[0].lower()) if w in WORDS}
    return words.pop() if len(words) == 1 else None


seen = set()
for top, _, names in os.walk(outside_dir):
    seen.update(audio_digest(os.path.join(top, n)) for n in names if n.lower().endswith(".wav"))

kits = []  # (source, [(path, class)])
machines = os.path.join(kits_dir, "tidal-drum-machines", "machines")
if os.path.isdir(machines):
    for machine in sorted(os.listdir(machines)):
        if SKIPPED_MACHINES.match(machine):
            continue
        members = []
        for folder in sorted(os.listdir(os.path.join(machines, machine))):
            cls = SUFFIX.get(folder.rsplit("-", 1)[-1])
            d = os.path.join(machines, machine, folder)
            if cls and os.path.isdir(d):
                members += [(os.path.join(d, n), cls) for n in sorted(os.listdir(d)) if n.lower().endswith(".wav")]
        kits.append(("dm-" + machine.lower(), members))
for collection, sub in (("ordrumbox-v2", "assets/kits"), ("drumhaus", "public/samples"),
                        ("JavaScript30", "01 - JavaScript Drum Kit")):
    d = os.path.join(kits_dir, collection, sub)
    if not os.path.isdir(d):
        continue
    for kit in sorted(os.listdir(d)):
        k = os.path.join(d, kit)
        if not os.path.isdir(k):
            continue
        paths = sorted(os.path.join(k, n) for n in os.listdir(k) if n.lower().endswith(".wav"))
        labelled = [(p, by_name(p)) for p in paths]
        kits.append((f"{collection.split('-')[0].lower()}-{kit}", [(p, cls) for p, cls in labelled if cls]))

rows = []
for source, members in kits:
    by_class = {}
    for path, cls in members:
        by_class.setdefault(cls, []).append(path)
    for cls, paths in sorted(by_class.items()):
        step = max(1, len(paths) / PER_CLASS)
        for path in [paths[int(i * step)] for i in range(min(PER_CLASS, len(paths)))]:
            digest = audio_digest(path)
            if digest in seen:
                continue
            seen.add(digest)
            rows.append((path, source, cls))
with open(out, "w") as o:
    for r in rows:
        o.write("\t".join(r) + "\n")
print(f"public kits: {len(rows)} sounds from {len({r[1] for r in rows})} kits", file=sys.stderr)
