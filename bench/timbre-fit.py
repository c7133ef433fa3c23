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
    fitted on the drums themselves, each source left out of the fit in turn and judged alone.
    Scales fitted to drums draw the tones of other instruments together;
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

Then, for a map of the vector learned from the labels once and shipped as constants, how it does
on sources it has never seen: learned on one half of the sources and judged within the other
(the query AND its neighbours from the unseen half; a source left out alone would still be
searched among the very sounds the map was learned on, which flatters it), both ways, and
learned on the rendered sources and judged within the public collections, and the other way.
Each side's figures are set against today's vector on the same side. The maps, fewest
parameters first (not used; with --maps also the slow ones): a weight per part from how well
it parts the classes; within-class whitening (the covariance of the vector around its class
means, shrunk towards the identity and whitened away) and LDA that keeps every direction;
robust scales fitted on the drums, alone and with the whitening; and by neighbourhood components
analysis across sources, a weight per part, a weight per measure and a full matrix, each held
near today's vector. They gain where the judged sources resemble those learned from (the halves,
and rendered -> public) and lose where they do not (public -> rendered: the FM, synthesised and
patch-set sources), so none is in the vector: a user's library is unlike either collection.
The last lines learn the cheap maps on three quarters of the sources of both collections and
judge them within the fourth: there the whitening gains on every side, which is the gain of a
map fitted to sources like the judged ones, not one that carries to another kind of library.

Last, which class each class's five nearest belong to, for the public collections' sounds and
the rendered ones apart: where a class goes wrong and what it is taken for.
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


def is_public(sources):
    """Which of these sources are kits of the public sample collections."""
    return np.array([s.startswith(PUBLIC) for s in sources])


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
    names = np.unique(sources)
    macro = np.mean([h[sources == s].mean() for s in names])

    def side(kind):
        """micro/macro over the sounds of these sources"""
        inside = np.isin(sources, kind)
        return f"{h[inside].mean():.3f}/{np.mean([h[sources == s].mean() for s in kind]):.3f}" if inside.any() else "-"
    halves = [side(names[0::2]), side(names[1::2])]
    public = is_public(names)
    kinds = [side(names[~public]), side(names[public])]
    # The pitched drums are the classes most often mistaken for one another.
    drums = "  ".join(f"{c} {h[classes == c].mean():.3f}" for c in ("tom", "kick") if (classes == c).any())
    print(f"{name:58s} micro {h.mean():.3f}  macro {macro:.3f}  halves {halves[0]} {halves[1]}  "
          f"rendered {kinds[0]} public {kinds[1]}  {drums}")


def confusion(x, sources, classes):
    """What each class's five nearest from other sources are, as shares per class of the query,
    for the public collections' sounds and the rendered ones apart (neighbours from the whole
    set): where a class goes wrong, and which class it is taken for."""
    d = distances(x)
    d[sources[:, None] == sources[None, :]] = np.inf
    near = np.argsort(d, axis=1)[:, :5]
    names = list(np.unique(classes))
    public = is_public(sources)
    for kind, inside in (("public", public), ("rendered", ~public)):
        print(f"  {kind + ' query':16s}" + "".join(f"{c:>8s}" for c in names) + "   sounds")
        for q in names:
            rows = inside & (classes == q)
            if rows.any():
                print(f"  {q:16s}" + "".join(f"{(classes[near[rows]] == c).mean():8.2f}" for c in names) +
                      f"   {rows.sum():6d}")


def decay_contrast(m, calibration, weight=0.25):
    """(not used) How much longer the bands below 250 Hz take to fall than those above 3 kHz
    (difference of the log fall times), scaled by the calibration set. A recording chain moves it
    more than any measure the vector keeps: a band with little energy decays into the noise."""
    raw = lambda x: x[:, 35:37].mean(1) - x[:, 38:40].mean(1)
    c = raw(calibration)
    return weight * np.tanh((raw(m) - np.median(c)) / (c.std() + 1e-6))[:, None]


def held_out_sides(sources):
    """Ways to learn a map on some sources and judge it on sources it has never seen: each half
    of the sources (every other one in name order) against the other, and the rendered sources
    against the public collections, both ways: (name, learned on, judged on)."""
    names = np.unique(sources)
    half = np.isin(sources, names[0::2])
    public = is_public(sources)
    return [("half 1 -> 2", half, ~half), ("half 2 -> 1", ~half, half),
            ("rendered -> public", ~public, public), ("public -> rendered", public, ~public)]


def quarter_sides(sources):
    """Three quarters of the sources (every fourth one left out, so both collections on each
    side) against the fourth: how a map learned from sources like the judged ones does."""
    names = np.unique(sources)
    return [(f"quarter {q + 1}", ~np.isin(sources, names[q::4]), np.isin(sources, names[q::4])) for q in range(4)]


def hits_within(x, sources, classes, judged):
    """hits() with the neighbours, too, only from the judged sounds (and other sources than the
    query's): a map learned elsewhere meets the judged sources' sounds on both sides of the
    search, as it meets a user's library."""
    idx = np.flatnonzero(judged)
    return hits(x[idx], sources[idx], classes[idx], np.ones(len(idx), bool))


def judged_figures(h, sources, classes):
    macro = np.mean([h[sources == s].mean() for s in np.unique(sources)])
    return h.mean(), macro, {c: h[classes == c].mean() for c in np.unique(classes)}


def learned_maps(m, sources, classes, weight, now, slow=False):
    """(not used) Maps of the vector learned from the labels, each a function of the sounds it
    may learn from (a mask) that gives every sound's mapped vector. Fewest parameters first."""
    kept = np.flatnonzero(weight > 0)
    parts = np.zeros(len(weight), int)
    text = open(SOURCE).read()
    text = text[text.index("kParts = {"):]
    for i, (start, count, _) in enumerate(re.findall(r"\{\s*(\d+)\s*,\s*(\d+)\s*,\s*([0-9.]+)\s*\}",
                                                      text[:text.index("}};")])):
        parts[int(start):int(start) + int(count)] = i
    group = np.unique(parts[kept], return_inverse=True)[1]

    def part_fisher(train):
        """A weight per part: the square root of how far the part parts the class means against
        how much it spreads within a class, relative to the parts' geometric mean, in 0.5-2."""
        z, c = now[train][:, kept], classes[train]
        within = sum(((z[c == k] - z[c == k].mean(0)) ** 2).sum(0) for k in np.unique(c))
        between = sum((c == k).sum() * (z[c == k].mean(0) - z.mean(0)) ** 2 for k in np.unique(c))
        ratio = np.array([between[group == g].sum() / within[group == g].sum() for g in range(group.max() + 1)])
        scale = np.clip(np.sqrt(ratio / np.exp(np.log(ratio).mean())), 0.5, 2.0)
        return now[:, kept] * scale[group]

    def whitened(shrink):
        def fit(train):
            z = now[:, kept]
            return z @ whitening(z[train], classes[train], shrink).T
        return fit

    def lda(shrink, stretch):
        """Within-class whitening, then the directions that part the class means stretched by
        sqrt(1 + stretch x their share of the between-class spread); no direction is dropped."""
        def fit(train):
            z = whitened(shrink)(train)
            y, c = z[train], classes[train]
            between = sum((c == k).sum() * np.outer(y[c == k].mean(0) - y.mean(0), y[c == k].mean(0) - y.mean(0))
                          for k in np.unique(c))
            spread, directions = np.linalg.eigh(between)
            return (z @ directions) * np.sqrt(1 + stretch * spread / spread.mean())
        return fit

    def drums_scaled_and_whitened(train):
        c, sp = robust_scales(m[train])
        z = vectors(m, c, sp, weight)
        return z @ whitening(z[train], classes[train]).T

    def adam(moments, gradient, step, rate):
        moments[0] = 0.9 * moments[0] + 0.1 * gradient
        moments[1] = 0.999 * moments[1] + 0.001 * gradient * gradient
        return rate * (moments[0] / (1 - 0.9 ** step)) / (np.sqrt(moments[1] / (1 - 0.999 ** step)) + 1e-8)

    def nca(kind, strength, iterations=100, rate=0.05):
        """Neighbourhood components analysis across sources: the chance that a sound picks a
        neighbour of its class, with the neighbours drawn (softmax of minus the distance) from
        other sources only and each source counting as much as any other, made larger by
        gradient ascent; the map starts as today's vector and is held near it (strength times
        the squared log weights, or the squared change of the matrix)."""
        def fit(train):
            z, src, c = now[train][:, kept], sources[train], classes[train]
            other = src[:, None] != src[None, :]
            same = (c[:, None] == c[None, :]) & other
            counts = np.unique(src, return_inverse=True, return_counts=True)
            w = 1.0 / counts[2][counts[1]]
            w /= w.sum()
            a = np.zeros(group.max() + 1 if kind == "part" else len(kept)) if kind != "full" else np.eye(len(kept))
            t = np.log(1.0 / np.median(distances(z)[other]))
            adam_a, adam_t = [np.zeros_like(a), np.zeros_like(a)], [0.0, 0.0]
            for step in range(1, iterations + 1):
                u = np.exp(2 * (a[group] if kind == "part" else a)) if kind != "full" else None
                y = z * np.sqrt(u) if kind != "full" else z @ a.T
                d = np.exp(t) * distances(y)
                d = np.where(other, d, np.inf)
                p = np.exp(-(d - d.min(1, keepdims=True)))
                p /= p.sum(1, keepdims=True)
                right = (p * same).sum(1) + 1e-9
                g = w[:, None] * (p - same * p / right[:, None])  # d(sum w log right) / d(distance)
                gt = (g * np.where(other, d, 0.0)).sum()
                rows = g.sum(1) + g.sum(0)
                if kind == "full":
                    ga = 2 * np.exp(t) * a @ (z.T @ (np.diag(rows) - g - g.T) @ z) - 2 * strength * (a - np.eye(len(kept)))
                else:
                    gu = np.exp(t) * (rows @ (z * z) - ((g @ z) * z).sum(0) - ((g.T @ z) * z).sum(0)) * 2 * u
                    ga = (np.bincount(group, gu, len(a)) if kind == "part" else gu) - 2 * strength * a
                a = a + adam(adam_a, ga, step, rate)
                t = t + adam(adam_t, gt, step, rate)
            if kind == "full":
                return now[:, kept] @ a.T
            return now[:, kept] * np.exp(a[group] if kind == "part" else a)
        return fit

    maps = [("a weight per part (class separation)", part_fisher),
            ("within-class whitening, shrunk 1", whitened(1.0)),
            ("within-class whitening, shrunk 10", whitened(10.0)),
            ("LDA keeping every direction, shrunk 1", lda(1.0, 0.3)),
            ("robust scales fitted on drums", lambda train: vectors(m, *robust_scales(m[train]), weight)),
            ("robust scales fitted on drums + whitening", drums_scaled_and_whitened)]
    if slow:
        maps += [("a weight per part (NCA), held 0.01", nca("part", 0.01)),
                 ("a weight per measure (NCA), held 0.03", nca("diag", 0.03)),
                 ("a full matrix (NCA), held 0.1", nca("full", 0.1, rate=0.02))]
    return maps


def report_held_out(name, fit, base, sources, classes, sides_of=held_out_sides):
    """One line per map: on each held-out side, micro/macro of the judged sources and the change
    against today's vector on the same side (base); then the change per class, averaged over
    the sides. Returns the side figures."""
    sides, cells = {}, []
    for side, train, judged in sides_of(sources):
        h = hits_within(fit(train), sources, classes, judged)
        sides[side] = judged_figures(h, sources[judged], classes[judged])
        micro, macro, _ = sides[side]
        cells.append(f"{micro:.3f}/{macro:.3f}" if base is None else
                     f"{micro:.3f}/{macro:.3f} ({micro - base[side][0]:+.3f}/{macro - base[side][1]:+.3f})")
    if base is not None:
        per = {c: np.mean([sides[s][2][c] - base[s][2][c] for s in sides]) for c in base[next(iter(base))][2]}
        cells.append(" ".join(f"{c} {v:+.3f}" for c, v in per.items()))
    print(f"  {name:50s} " + "  ".join(cells))
    return sides


def main():
    ap = argparse.ArgumentParser(description="fits the timbre vector's scales")
    ap.add_argument("calibration")
    ap.add_argument("measures")
    ap.add_argument("list")
    ap.add_argument("--write", action="store_true")
    ap.add_argument("--maps", action="store_true", help="also the maps learned by NCA (a few minutes)")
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
    held = np.zeros(len(m))
    for s in np.unique(sources):
        out = sources == s
        c, sp = robust_scales(m[~out])
        held[out] = hits(vectors(m, c, sp, weight), sources, classes, out)
    report("(not used) robust scales of the calibration set", hits(vectors(m, *robust_scales(calibration), weight), sources, classes, every), sources, classes)
    report("(not used) robust scales fitted on drums, each source left out", held, sources, classes)
    report("(not used) calibration quantiles instead of tanh",
           hits(quantile_vectors(m, calibration, weight), sources, classes, every), sources, classes)
    now = vectors(m, centre, spread, weight)
    for name, rank in hub_rankings():
        report(f"(not used) hubs taken down: {name}", hits(now, sources, classes, every, rank), sources, classes)
    report("(not used) with the low against high decay",
           hits(np.hstack([now, decay_contrast(m, calibration)]), sources, classes, every), sources, classes)
    print("learned on some sources, judged within sources it never saw (the query and its neighbours):\n"
          "  micro/macro on " + ", ".join(side for side, _, _ in held_out_sides(sources)) +
          " (change against today's vector there); change per class, mean of the four")
    base = report_held_out("today's vector", lambda train: now, None, sources, classes)
    for name, fit in learned_maps(m, sources, classes, weight, now, a.maps):
        report_held_out(f"(not used) {name}", fit, base, sources, classes)
    print("the same, learned on three quarters of the sources and judged within the fourth")
    base = report_held_out("today's vector", lambda train: now, None, sources, classes, quarter_sides)
    for name, fit in learned_maps(m, sources, classes, weight, now)[1:4]:
        report_held_out(f"(not used) {name}", fit, base, sources, classes, quarter_sides)
    print("what the five nearest from other sources are (share of each class), by the query's class:")
    confusion(now, sources, classes)
    if a.write:
        print("// centre and spread of each measure: median and standard deviation")
        def literal(v):
            text = f"{v:.4g}"
            return text + ("f" if "." in text or "e" in text else ".0f")
        print("\n".join(f"    {{{literal(c)}, {literal(s)}}}," for c, s in zip(*fitted)))


if __name__ == "__main__":
    sys.exit(main())
