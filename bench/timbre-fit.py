#!/usr/bin/python3
"""Fits the scales of the timbre vector (kScales in browser/analysis/SoundAnalysis.cpp) and says
how well the vector finds sounds of the same instrument in sources it has never seen.

    bench/timbre-fit.py CALIBRATION DEV LIST [--write]

CALIBRATION, DEV: the output of `srk_bench_analysis measures` (one line per file: its path and
its unscaled measures) over the generated calibration set (bench/analysis-calibrate.sh: tones of
five waveforms, filtered noises and sweeps) and over the development set's files; LIST: the
development set's "path<TAB>source<TAB>class" lines (bench/similar-devset.sh). Run it as
    bench/run similar-devset fit [--write]

The vector scales every measure as timbreOf does: z = (measure - centre) / spread, drawn in
smoothly by tanh so that a measure far outside the usual cannot outweigh the rest, and weighed
by its part (kParts, read from SoundAnalysis.cpp). The scales come from the CALIBRATION set:
the centre is the median (not pulled by a few odd sounds) and the spread the standard
deviation. They come from generated sounds of every kind, not from drums, so that tones and
noises outside the drum kits keep their differences; the development set only chose the method.
(A spread from the median absolute deviation scores about the same on the development set but
is narrow where the generated tones differ most, and draws a bell of the unit tests' generated
set nearer a plucked string than to the other bells.)

Printed, as the share of the five nearest sounds from OTHER SOURCES of the development set that
share the query's class, over all sounds ("micro") and as the mean of the sources' shares
("macro"):
  - the scales now in SoundAnalysis.cpp, over all sources, over each half of them (every
    other source in name order), and over the rendered sources (soundfonts, patches and our own
    synthesised kits) apart from the public sample collections' kits (dm-*, ordrumbox-*,
    drumhaus-*, javascript30-*), each side still finding its neighbours in the whole set: a
    change is kept only when both halves and both kinds of source gain;
  - the scales of the calibration set (what --write prints);
  - for comparison (not used): robust scales of the calibration set (see above); robust scales
    fitted on the drums themselves, each source left out of the fit in turn and judged alone;
    and the same with a learned linear metric on top (the covariance of the measures around
    their class means, shrunk towards the identity and whitened away). On left-out sources the
    last two do no better, and scales fitted to drums draw the tones of other instruments
    together;
  - for comparison (not used): each measure mapped through the calibration set's quantiles
    (21 of them, piecewise linear, to -1..1) instead of tanh of the standardised value; and
    three ways of taking "hubs" (sounds near everything, in many lists) down in the search,
    ranking by d(q,y)^2 - r_y^2, by 2 d(q,y) - r_q - r_y and by d(q,y)^2 / (r_q r_y), where r
    is a sound's mean distance to its 10 nearest in the whole set (any source). Each does
    worse on both halves: the lists here are not crowded by hubs, and the nearest sounds of a
    sound are mostly its own source's, which makes the radius say more about a source than
    about the sound;
  - for comparison (not used): the vector with one more value for the pitched drums, how much
    longer the low bands ring than the high ones. It moves under a recording chain more than
    any measure the vector keeps. (The body's pitch weighed by how clearly the body has one,
    tried beside it, is now the vector's body part: on the 11 rendered sources alone it lowered
    the mean over sources, the small sources' synthesised kicks having high bodies; with the
    public collections' kits it gains on every half and kind of source.)
Each line ends with the share for toms and kicks, the classes most often taken for each other.
"""
import argparse
import re
import sys

import numpy as np

HERE = __file__.rsplit("/", 1)[0] if "/" in __file__ else "."
SOURCE = f"{HERE}/../browser/analysis/SoundAnalysis.cpp"


def constants(everything=False):
    """kScales (centre, spread) and the per-measure weight from kParts; a measure that moves more
    than kMostMovement under another recording chain (kMovement) weighs nothing. With everything,
    also kMovement and kMostMovement."""
    text = open(SOURCE).read()
    scales = text[text.index("kScales = {{"):]
    scales = re.sub(r"//[^\n]*", "", scales[:scales.index("}};")])  # comments carry digits of their own
    pairs = re.findall(r"\{\s*([-0-9.e]+)f?\s*,\s*([-0-9.e]+)f?\s*\}", scales)
    centre = np.array([float(a) for a, _ in pairs])
    spread = np.array([float(b) for _, b in pairs])
    parts = text[text.index("kParts = {"):]
    parts = parts[:parts.index("}};")]
    weight = np.zeros(len(centre))
    for start, count, w in re.findall(r"\{\s*(\d+)\s*,\s*(\d+)\s*,\s*([0-9.]+)\s*\}", parts):
        start, count, w = int(start), int(count), float(w)
        weight[start:start + count] = w / np.sqrt(count)
    moves = text[text.index("kMovement = {{"):]
    moves = re.sub(r"//[^\n]*", "", moves[:moves.index("}};")])
    movement = np.array([float(v) for v in re.findall(r"([0-9.]+)f", moves)])
    most = float(re.search(r"kMostMovement = ([0-9.]+);", text).group(1))
    if len(movement) != len(centre):  # not yet computed for these measures: nothing is left out
        print(f"timbre-fit: kMovement has {len(movement)} values for {len(centre)} measures", file=sys.stderr)
        movement = np.zeros(len(centre))
    weight[movement > most] = 0.0
    return (centre, spread, weight, movement, most) if everything else (centre, spread, weight)


def load(measures, listing):
    meta = {}
    for line in open(listing):
        path, source, cls = line.rstrip("\n").split("\t")
        meta[path] = (source, cls)
    rows, sources, classes = [], [], []
    for line in open(measures):
        fields = line.rstrip("\n").split("\t")
        if fields[0] not in meta:
            continue  # the closing mean and spread lines
        rows.append([float(v) for v in fields[1:]])
        sources.append(meta[fields[0]][0])
        classes.append(meta[fields[0]][1])
    return np.array(rows), np.array(sources), np.array(classes)


def robust_scales(m):
    """Median and 1.4826 x median absolute deviation, or half the standard deviation where that
    is larger (a measure most sounds share exactly, such as the attack time of drums)."""
    centre = np.median(m, 0)
    spread = np.median(np.abs(m - centre), 0) * 1.4826
    return centre, np.maximum(spread, 0.5 * m.std(0) + 1e-6)


def calibration_scales(m):
    return np.median(m, 0), m.std(0) + 1e-6


# Measures whose scale is set by what they measure, not by the calibration set: the body's
# pitch where it is clear (centred in the range the pitch is looked for in; the calibration
# set's tones lie mostly above the drums' bodies). --write keeps their scales as they are.
NOT_FROM_CALIBRATION = (54,)

# The sources of the public sample collections (bench/public-kits.py); the others are rendered.
PUBLIC = ("dm-", "ordrumbox-", "drumhaus-", "javascript30-")


def vectors(m, centre, spread, weight):
    return np.tanh((m - centre) / spread) * weight


def distances(x):
    sq = (x * x).sum(1)
    return np.maximum(sq[:, None] + sq[None, :] - 2 * x @ x.T, 0.0)


def hits(x, sources, classes, queries, rank=None):
    """For each query, the share of its five nearest from other sources that share its class;
    rank(squared distances of all pairs) may re-rank them."""
    idx = np.flatnonzero(queries)
    d = distances(x)
    if rank is not None:
        d = rank(d)
    d = d[idx]
    d[sources[idx][:, None] == sources[None, :]] = np.inf
    near = np.argsort(d, axis=1)[:, :5]
    return (classes[near] == classes[idx][:, None]).mean(1)


def whitening(z, classes, shrink=1.0):
    n = z.shape[1]
    means = {c: z[classes == c].mean(0) for c in np.unique(classes)}
    r = z - np.array([means[c] for c in classes])
    cov = r.T @ r / len(r)
    cov += shrink * np.trace(cov) / n * np.eye(n)
    vals, vecs = np.linalg.eigh(cov)
    p = vecs @ np.diag(vals ** -0.5) @ vecs.T
    return p * np.sqrt((z * z).sum(1).mean() / ((z @ p.T) ** 2).sum(1).mean())


def quantile_vectors(m, calibration, weight, count=21):
    """Each measure through the calibration set's quantiles, piecewise linear to -1..1."""
    q = np.linspace(0.0, 1.0, count)
    z = np.zeros_like(m)
    for j in range(m.shape[1]):
        knots, first = np.unique(np.quantile(calibration[:, j], q), return_index=True)
        z[:, j] = np.interp(m[:, j], knots, 2.0 * q[first] - 1.0) if len(knots) > 1 else 0.0
    return z * weight


def hub_rankings(k=10):
    """Re-rankings of squared distances by each sound's radius (mean distance to its k nearest)."""
    def radius(d2):
        d = np.sqrt(d2) + np.diag(np.full(len(d2), np.inf))
        return np.sort(d, 1)[:, :k].mean(1)
    def scaled(d2):
        r = radius(d2)
        return d2 - r[None, :] ** 2
    def csls(d2):
        r = radius(d2)
        return 2.0 * np.sqrt(d2) - r[:, None] - r[None, :]
    def local(d2):
        r = radius(d2)
        return d2 / (r[:, None] * r[None, :])
    return [("d^2 - r_y^2", scaled), ("2d - r_q - r_y", csls), ("d^2 / (r_q r_y)", local)]


def report(name, h, sources, classes):
    macro = np.mean([h[sources == s].mean() for s in np.unique(sources)])
    halves = []
    for half in (np.unique(sources)[0::2], np.unique(sources)[1::2]):
        inside = np.isin(sources, half)
        halves.append(f"{h[inside].mean():.3f}/"
                      f"{np.mean([h[sources == s].mean() for s in half]):.3f}")
    public = np.array([s.startswith(PUBLIC) for s in np.unique(sources)])
    kinds = []
    for kind in (np.unique(sources)[~public], np.unique(sources)[public]):
        inside = np.isin(sources, kind)
        kinds.append(f"{h[inside].mean():.3f}/{np.mean([h[sources == s].mean() for s in kind]):.3f}"
                     if inside.any() else "-")
    # The pitched drums are the classes most often mistaken for one another.
    drums = "  ".join(f"{c} {h[classes == c].mean():.3f}" for c in ("tom", "kick") if (classes == c).any())
    print(f"{name:58s} micro {h.mean():.3f}  macro {macro:.3f}  halves {halves[0]} {halves[1]}  "
          f"rendered {kinds[0]} public {kinds[1]}  {drums}")


def decay_contrast(m, calibration, weight=0.25):
    """(not used) How much longer the bands below 250 Hz take to fall than those above 3 kHz
    (difference of the log fall times), scaled by the calibration set. A recording chain moves it
    more than any measure the vector keeps: a band with little energy decays into the noise."""
    raw = lambda x: x[:, 35:37].mean(1) - x[:, 38:40].mean(1)
    c = raw(calibration)
    return weight * np.tanh((raw(m) - np.median(c)) / (c.std() + 1e-6))[:, None]


def main():
    ap = argparse.ArgumentParser(description="fits the timbre vector's scales")
    ap.add_argument("calibration")
    ap.add_argument("measures")
    ap.add_argument("list")
    ap.add_argument("--write", action="store_true")
    a = ap.parse_args()
    centre, spread, weight = constants()
    m, sources, classes = load(a.measures, a.list)
    calibration = np.array([[float(v) for v in line.rstrip("\n").split("\t")[1:]]
                            for line in open(a.calibration) if line.startswith("/")])
    if m.shape[1] != len(centre) or calibration.shape[1] != len(centre):
        sys.exit(f"timbre-fit: {m.shape[1]} measures but {len(centre)} scales: rebuild srk_bench_analysis")
    every = np.ones(len(m), bool)
    print(f"development set: {len(m)} sounds from {len(np.unique(sources))} sources; "
          f"calibration set: {len(calibration)} sounds; {len(centre)} measures")
    report("scales now in SoundAnalysis.cpp", hits(vectors(m, centre, spread, weight), sources, classes, every), sources, classes)
    fitted = calibration_scales(calibration)
    for j in NOT_FROM_CALIBRATION:
        fitted[0][j], fitted[1][j] = centre[j], spread[j]
    report("scales of the calibration set (median, standard deviation)", hits(vectors(m, *fitted, weight), sources, classes, every), sources, classes)
    held, metric = np.zeros(len(m)), np.zeros(len(m))
    for s in np.unique(sources):
        out = sources == s
        c, sp = robust_scales(m[~out])
        z = vectors(m, c, sp, weight)
        held[out] = hits(z, sources, classes, out)
        p = whitening(z[~out], classes[~out])
        metric[out] = hits(z @ p.T, sources, classes, out)
    report("(not used) robust scales of the calibration set", hits(vectors(m, *robust_scales(calibration), weight), sources, classes, every), sources, classes)
    report("(not used) robust scales fitted on drums, each source left out", held, sources, classes)
    report("(not used) the same with a learned metric on top", metric, sources, classes)
    report("(not used) calibration quantiles instead of tanh",
           hits(quantile_vectors(m, calibration, weight), sources, classes, every), sources, classes)
    now = vectors(m, centre, spread, weight)
    for name, rank in hub_rankings():
        report(f"(not used) hubs taken down: {name}", hits(now, sources, classes, every, rank), sources, classes)
    report("(not used) with the low against high decay",
           hits(np.hstack([now, decay_contrast(m, calibration)]), sources, classes, every), sources, classes)
    if a.write:
        print("// centre and spread of each measure: median and standard deviation")
        def literal(v):
            text = f"{v:.4g}"
            return text + ("f" if "." in text or "e" in text else ".0f")
        print("\n".join(f"    {{{literal(c)}, {literal(s)}}}," for c, s in zip(*fitted)))


if __name__ == "__main__":
    sys.exit(main())
