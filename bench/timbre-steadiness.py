#!/usr/bin/python3
"""How far each timbre measure moves under changes of the recording chain (bench/timbre-steadiness.sh).

    bench/timbre-steadiness.py ORIGINAL CHAIN...

ORIGINAL: `srk_bench_analysis measures` over the calibration set; each CHAIN: the same over
copies of it through one chain, files of the same names. Each measure is scaled as the vector
scales it (tanh of (measure - centre) / spread, kScales of SoundAnalysis.cpp); its movement is
the root mean square of (copy - original) over every sound and chain, divided by the standard
deviation of the scaled measure over the originals. Prints the figures as C++ for kMovement,
then the measures above kMostMovement, the ones the vector leaves out.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
fit = __import__("timbre-fit")


def read(path):
    rows = {}
    for line in open(path):
        fields = line.rstrip("\n").split("\t")
        if fields[0] in ("mean", "spread"):
            continue
        rows[os.path.basename(fields[0])] = np.array([float(v) for v in fields[1:]])
    return rows


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    centre, spread, _, _, most = fit.constants(everything=True)
    scaled = lambda m: np.tanh((m - centre) / spread)
    original = read(sys.argv[1])
    names = sorted(original)
    base = np.array([scaled(original[n]) for n in names])
    square, count = np.zeros(len(centre)), 0
    for path in sys.argv[2:]:
        copy = read(path)
        for i, n in enumerate(names):
            if n in copy:  # a copy that came out silent has no line
                square += (scaled(copy[n]) - base[i]) ** 2
                count += 1
    movement = np.sqrt(square / count) / (base.std(0) + 1e-9)
    print(f"// {len(names)} sounds, {len(sys.argv) - 2} chains: movement of each measure / its spread")
    for start in range(0, len(movement), 6):
        print("    " + " ".join(f"{v:.2f}f," for v in movement[start:start + 6]))
    print(f"left out (above {most}): {[int(j) for j in np.flatnonzero(movement > most)]}")


if __name__ == "__main__":
    main()
