#include "TempoDetection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <type_traits>
#include <vector>

#include "MonoReader.h"

namespace {

// The sound is heard mixed to one channel at about this rate: onsets need no more, and a
// quarter of the samples keeps a ten-minute file well under a second.
constexpr double kAnalysisRate = 11025.0;
constexpr size_t kHop = 32;  // one onset-function value per 32 samples: about 2.9 ms
constexpr double kMaxAnalysisSeconds = 600.0;
// The period is measured, and the grid candidates compared, on at most this much of the middle.
constexpr double kPeriodSeconds = 60.0;
// The tempi musicians count in; candidates outside are taken an octave up or down.
constexpr double kLowBpm = 70.0, kHighBpm = 180.0;
// A loop's onsets may drift from its whole-beat grid by this much over the file, and sit
// this much early or (with the attack allowance) late at its start (seconds).
constexpr double kLoopTolerance = 0.012;
constexpr double kAttackAllowance = 0.025;
// Anything quieter than this against the file's peak is silence (-60 dB).
constexpr double kSilence = 1e-3;

struct Onset {
    double time = 0.0;      // seconds from the start of the analysed sound
    double strength = 0.0;  // the onset function's peak
    double low = 0.0;       // how much its amplitude climbs below 150 Hz: a kick
    double mid = 0.0;       // from 400 Hz to 3 kHz: a snare, a clap
    double high = 0.0;      // above 3 kHz: hats, cymbals
    double snare = 0.0;     // how much of a snare or clap it is, against the file's other onsets
};

// The onset function: the rise of the loudness (log-compressed) of three bands, summed.
struct OnsetFunction {
    std::vector<float> odf, low, mid, high;
    std::vector<float> cLow, cMid, cHigh;  // each band's compressed loudness
    double step = 0.0;  // seconds per value
};

// A second-order Butterworth section (low- or high-pass), run sample by sample.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    Biquad(bool high, double hz, double rate) {
        const double w = 2.0 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * M_SQRT1_2);
        const double a0 = 1.0 + alpha;
        b1 = (high ? -(1.0 + c) : 1.0 - c) / a0;
        b0 = b2 = (high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Two sections side by side in one register pair, each lane the same operations in the same
// order as Biquad's: the same results to the last bit at half the instructions.
typedef double Pair __attribute__((vector_size(16)));
struct BiquadPair {
    Pair b0, b1, b2, a1, a2, z1{}, z2{};
    BiquadPair(const Biquad &p, const Biquad &q)
        : b0{p.b0, q.b0}, b1{p.b1, q.b1}, b2{p.b2, q.b2}, a1{p.a1, q.a1}, a2{p.a2, q.a2} {}
    Pair operator()(Pair x) {
        const Pair y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

OnsetFunction onsetFunction(const float *x, size_t n, double rate, double peak) {
    OnsetFunction f;
    f.step = double(kHop) / rate;
    const size_t frames = n / kHop;
    if (frames < 4) return f;
    auto smooth = [rate](double seconds) { return 1.0 - std::exp(-1.0 / (seconds * rate)); };
    // The bands: a kick's body below 150 Hz, the rattle of a snare or a clap from 400 Hz to
    // 3 kHz, hats and cymbals above 3 kHz, each cut at 12 or 24 dB per octave. Each band's power is
    // smoothed over a few milliseconds, longer for the low band whose waves are long.
    Biquad low1(false, 150.0, rate), low2(false, 150.0, rate);
    Biquad mid1(true, 400.0, rate), mid2(true, 400.0, rate), mid3(false, 3000.0, rate);
    Biquad high1(true, 3000.0, rate), high2(true, 3000.0, rate);
    // The low and mid bands' first two sections in pairs, then the mid band's last with the
    // high band's first; the high band's second alone.
    BiquadPair lowMid1(low1, mid1), lowMid2(low2, mid2), midHigh(mid3, high1);
    const double sLow = smooth(0.02), sMid = smooth(0.006), sHigh = smooth(0.003);
    const double gain = 100.0 / peak;
    double eL = 0, eM = 0, eH = 0;
    std::vector<float> cL(frames), cM(frames), cH(frames);
    for (size_t fr = 0; fr < frames; ++fr) {
        const float *p = x + fr * kHop;
        for (size_t i = 0; i < kHop; ++i) {
            const double v = std::isfinite(p[i]) ? p[i] : 0.0;  // a broken float sample is silence
            const Pair lm = lowMid2(lowMid1(Pair{v, v}));
            const Pair mh = midHigh(Pair{lm[1], v});
            const double lo = lm[0], mi = mh[0], hi = high2(mh[1]);
            eL += sLow * (lo * lo - eL);
            eM += sMid * (mi * mi - eM);
            eH += sHigh * (hi * hi - eH);
        }
        cL[fr] = float(std::log1p(gain * std::sqrt(std::max(0.0, eL))));
        cM[fr] = float(std::log1p(gain * std::sqrt(std::max(0.0, eM))));
        cH[fr] = float(std::log1p(gain * std::sqrt(std::max(0.0, eH))));
    }
    f.odf.assign(frames, 0.0f);
    f.low.assign(frames, 0.0f);
    f.mid.assign(frames, 0.0f);
    f.high.assign(frames, 0.0f);
    for (size_t fr = 0; fr < frames; ++fr) {
        // The rise over two steps; the first values rise from silence before the file.
        auto rise = [fr](const std::vector<float> &c) { return std::max(0.0f, c[fr] - (fr >= 2 ? c[fr - 2] : 0.0f)); };
        f.low[fr] = rise(cL);
        f.mid[fr] = rise(cM);
        f.high[fr] = rise(cH);
        f.odf[fr] = f.low[fr] + f.mid[fr] + f.high[fr];
    }
    f.cLow = std::move(cL);
    f.cMid = std::move(cM);
    f.cHigh = std::move(cH);
    return f;
}

// The onsets: peaks of the onset function that stand out from their surroundings.
std::vector<Onset> pickOnsets(const OnsetFunction &f) {
    std::vector<Onset> onsets;
    const std::vector<float> &o = f.odf;
    const size_t n = o.size();
    if (n < 3) return onsets;
    const float top = *std::max_element(o.begin(), o.end());
    // A rise of the compressed loudness by less than this is no hit at all.
    if (!(top > 1.0f)) return onsets;
    const double floor = std::max(1.0, 0.1 * top);
    std::vector<double> sum(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + o[i];
    const size_t around = size_t(std::lround(0.25 / f.step));  // the surroundings: 0.25 s each side
    const size_t apart = size_t(std::lround(0.025 / f.step));  // one onset per 25 ms
    const size_t lookback = size_t(std::lround(0.03 / f.step));
    for (size_t i = 0; i < n; ++i) {
        if (o[i] < floor) continue;
        const size_t a = i >= apart ? i - apart : 0, b = std::min(n - 1, i + apart);
        bool peak = true;
        for (size_t j = a; j <= b && peak; ++j) peak = j < i ? o[j] < o[i] : (j == i || o[j] <= o[i]);
        if (!peak) continue;
        const size_t la = i >= around ? i - around : 0, lb = std::min(n, i + around + 1);
        const double mean = (sum[lb] - sum[la]) / double(lb - la);
        if (o[i] < mean + 0.1 * top) continue;
        // A new sound climbs above everything of the 30 ms before; the ripple of a held low
        // note (down to 35 Hz), or of a tone's beating, only climbs back to where it was a
        // period ago.
        double climb = 0.0;
        for (const std::vector<float> *c : {&f.cLow, &f.cMid, &f.cHigh}) {
            float before = 0.0f, after = 0.0f;
            for (size_t j = i >= lookback ? i - lookback : 0; j + 2 <= i; ++j) before = std::max(before, (*c)[j]);
            for (size_t j = i; j <= std::min(n - 1, i + 3); ++j) after = std::max(after, (*c)[j]);
            climb += std::max(0.0f, after - before);
        }
        if (climb < 0.5 * o[i]) continue;
        double shift = 0.0;
        if (i > 0 && i + 1 < n) {
            const double l = o[i - 1], c = o[i], r = o[i + 1], den = l - 2 * c + r;
            if (den < 0.0) shift = std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
        }
        Onset on;
        on.time = (double(i) + shift) * f.step;
        on.strength = o[i];
        // How far each band's amplitude climbs at the onset: from its least over the 10 ms
        // before to its most over the 25 ms after.
        auto jump = [&](const std::vector<float> &c) {
            const size_t before = size_t(std::lround(0.010 / f.step)), after = size_t(std::lround(0.025 / f.step));
            float lo = c[i], hi = c[i];
            for (size_t j = i >= before ? i - before : 0; j < i; ++j) lo = std::min(lo, c[j]);
            for (size_t j = i; j <= std::min(n - 1, i + after); ++j) hi = std::max(hi, c[j]);
            return std::expm1(double(hi)) - std::expm1(double(lo));  // back to amplitudes
        };
        on.low = jump(f.cLow);
        on.mid = jump(f.cMid);
        on.high = jump(f.cHigh);
        onsets.push_back(on);
    }
    return onsets;
}

// The onset function's autocorrelation at lag (in steps), per overlapping pair.
double autocorrelation(const std::vector<float> &x, int lag) {
    const size_t n = x.size();
    if (lag <= 0 || size_t(lag) >= n) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i + size_t(lag) < n; ++i) sum += double(x[i]) * double(x[i + size_t(lag)]);
    return sum / double(n - size_t(lag));
}

// The lag of the strongest autocorrelation in [lo, hi], refined between steps by a parabola
// through its neighbours.
double bestLag(const std::vector<float> &x, int lo, int hi) {
    lo = std::max(lo, 2);
    hi = std::max(hi, lo);
    int best = lo;
    double bestValue = -1e300;
    for (int l = lo; l <= hi; ++l) {
        const double v = autocorrelation(x, l);
        if (v > bestValue) {
            bestValue = v;
            best = l;
        }
    }
    const double a = autocorrelation(x, best - 1), b = bestValue, c = autocorrelation(x, best + 1);
    const double den = a - 2 * b + c;
    const double shift = den < 0.0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return double(best) + shift;
}

// The period in steps, made precise on the onset function: it is looked for again at 2, 4,
// 8 ... periods, each time within a few steps of where the last estimate puts it.
double refinePeriod(const std::vector<float> &odf, double period) {
    const int n = int(odf.size());
    double p = bestLag(odf, int(std::floor(period * 0.98)), int(std::ceil(period * 1.02)));
    for (int k = 2; k <= 64; k *= 2) {
        const double centre = p * k;
        if (centre + 3 >= n / 2) break;
        p = bestLag(odf, int(std::lround(centre)) - 2, int(std::lround(centre)) + 2) / k;
    }
    return p;
}

// Where an onset sits on a grid of beats: u is its position in beats. The weight says how
// much a position counts for a beat of that period: the beat itself most, then the half
// beat, the triplets (a shuffle) and the quarter beats.
double gridWeight(double u, double period, double sigma) {
    static const struct {
        double at, weight;
    } positions[] = {{0.0, 1.0}, {1.0, 1.0}, {0.5, 0.6}, {0.25, 0.3}, {0.75, 0.3}, {1 / 3.0, 0.35}, {2 / 3.0, 0.35}};
    const double frac = u - std::floor(u);
    double best = 0.0;
    for (const auto &p : positions) {
        const double d = (frac - p.at) * period / sigma;
        const double w = p.weight * std::exp(-0.5 * d * d);
        if (w > best) {
            best = w;
        }
    }
    return best;
}

struct Grid {
    double period = 0.0;  // seconds per beat
    double phase = 0.0;   // where beat 0 is, in [-period/2, period/2)
    double score = 0.0;   // how well the onsets sit on the grid, 0..1
    double occupied = 0.0;  // the share of beats between the first and last onset that hold one
};

double gridScore(const std::vector<Onset> &onsets, double period, double phase, double sigma) {
    double sum = 0.0, total = 0.0;
    for (const Onset &o : onsets) {
        sum += o.strength * gridWeight((o.time - phase) / period, period, sigma);
        total += o.strength;
    }
    return total > 0.0 ? sum / total : 0.0;
}

double wrapPhase(double phase, double period) { return phase - std::round(phase / period) * period; }

// The grid of about `period` that the onsets fit best: its phase is searched, then period and
// phase are fitted to the onsets on beats and half beats by least squares.
Grid fitGrid(const std::vector<Onset> &onsets, double period, double startPhase = NAN) {
    Grid g;
    constexpr double kSigma = 0.012;
    const double sigma = std::min(kSigma, 0.04 * period);
    // The phase: tried in 2 ms steps over one period.
    double bestPhase = startPhase, best = -1.0;
    const int steps = std::isfinite(startPhase) ? 0 : std::max(8, int(period / 0.002));
    for (int s = 0; s < steps; ++s) {
        const double phase = period * s / steps;
        const double v = gridScore(onsets, period, phase, sigma);
        if (v > best) {
            best = v;
            bestPhase = phase;
        }
    }
    double phase = bestPhase;
    for (int round = 0; round < 3; ++round) {
        // Weighted least squares of time = phase + period x position over the onsets within
        // reach of a beat, half beat or quarter beat.
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double reach = std::min(0.025, 0.06 * period);
        for (const Onset &o : onsets) {
            const double u = (o.time - phase) / period;
            const double pos = std::round(u * 4.0) / 4.0;
            if (std::fabs(u - pos) * period > reach) continue;
            const double w = o.strength;
            sw += w;
            sx += w * pos;
            sy += w * o.time;
            sxx += w * pos * pos;
            sxy += w * pos * o.time;
        }
        const double den = sw * sxx - sx * sx;
        if (!(sw > 0.0) || !(std::fabs(den) > 1e-12 * sw * sw)) break;
        const double fitted = (sw * sxy - sx * sy) / den;
        if (!(fitted > 0.97 * period && fitted < 1.03 * period)) break;
        phase = (sy - fitted * sx) / sw;
        period = fitted;
    }
    g.period = period;
    g.phase = wrapPhase(phase, period);
    g.score = gridScore(onsets, period, g.phase, sigma);
    if (!onsets.empty()) {
        const double first = onsets.front().time, last = onsets.back().time;
        const long k0 = long(std::ceil((first - g.phase) / period - 0.1)), k1 = long(std::floor((last - g.phase) / period + 0.1));
        long held = 0;
        size_t i = 0;
        for (long k = k0; k <= k1; ++k) {
            const double at = g.phase + double(k) * period;
            while (i < onsets.size() && onsets[i].time < at - 0.03) ++i;
            if (i < onsets.size() && std::fabs(onsets[i].time - at) <= std::max(0.02, 0.05 * period)) ++held;
        }
        g.occupied = k1 >= k0 ? double(held) / double(k1 - k0 + 1) : 0.0;
    }
    return g;
}

// Whether the sound up to `end` holds whole beats of the heard grid: the candidate period is
// end / beats, with a beat at the start. Each onset on the heard grid's beats, half or
// quarter beats keeps its place there and is measured against the candidate: a line through
// the offsets must neither drift (the onsets keep the candidate's period to the end) nor sit
// off the start (the first beat is at the start of the file). The line may sit a little
// late: a hit is heard some milliseconds after it starts, the more so for a soft attack or a
// low note. The beats, or 0 when it is no loop.
int wholeBeats(const std::vector<Onset> &onsets, double end, const Grid &heard) {
    if (std::fabs(heard.phase) > heard.period / 8.0) return 0;
    const long beats = std::lround((end - heard.phase) / heard.period);
    if (beats < 2) return 0;
    const double p = end / double(beats);
    const double reach = std::min(0.025, 0.06 * heard.period);
    double sw = 0, st = 0, sr = 0, stt = 0, str = 0, total = 0;
    for (const Onset &o : onsets) {
        total += o.strength;
        const double pos = std::round((o.time - heard.phase) / heard.period * 4.0) / 4.0;
        if (std::fabs(o.time - heard.phase - pos * heard.period) > reach) continue;
        const double w = o.strength, r = o.time - pos * p;
        sw += w;
        st += w * o.time;
        sr += w * r;
        stt += w * o.time * o.time;
        str += w * o.time * r;
    }
    if (!(sw > 0.5 * total)) return 0;
    const double den = sw * stt - st * st;
    if (!(den > 1e-12 * sw * sw)) return 0;
    const double slope = (sw * str - st * sr) / den, offset = (sr - slope * st) / sw;
    if (std::fabs(slope * end) > kLoopTolerance) return 0;
    if (offset < -kLoopTolerance || offset > kLoopTolerance + kAttackAllowance) return 0;
    return int(beats);
}

// Between a tempo and its double, the musician's choice: the backbeat. On the grid of the
// faster tempo, snares every other beat are a backbeat at that tempo (2 and 4); snares every
// fourth beat are the backbeat of the slower one. Without snares that say either, the tempo
// nearer the middle of the counted range wins. *downbeat receives the parity of the faster
// grid's beats that are also the slower one's.
bool preferFaster(const std::vector<Onset> &onsets, const Grid &fast, int *downbeat) {
    double snare[4] = {0, 0, 0, 0}, all[2] = {0, 0};
    const double reach = std::min(0.02, 0.06 * fast.period);
    for (const Onset &o : onsets) {
        const double u = (o.time - fast.phase) / fast.period;
        const double k = std::round(u);
        if (std::fabs(u - k) * fast.period > reach) continue;
        const long index = long(k);
        snare[((index % 4) + 4) % 4] += o.snare;
        all[((index % 2) + 2) % 2] += o.strength;
    }
    const int top = int(std::max_element(snare, snare + 4) - snare);
    const double least = *std::min_element(snare, snare + 4);
    *downbeat = all[1] > all[0] ? 1 : 0;
    // A backbeat is a snare on most bars: ghost notes and comping that land on a beat now
    // and then say nothing.
    const double span = onsets.empty() ? 0.0 : onsets.back().time - onsets.front().time;
    const double beatsPerClass = std::max(1.0, span / fast.period / 4.0);
    if (snare[top] > 0.3 * beatsPerClass && least < 0.5 * snare[top]) {
        // The backbeat falls on beats of the slower grid: it shares their parity.
        *downbeat = top % 2;
        return snare[(top + 2) % 4] >= 0.5 * snare[top];
    }
    // Every other beat of the faster grid (nearly) empty: the slower tempo.
    if (std::min(all[0], all[1]) < 0.25 * std::max(all[0], all[1])) return false;
    const double fastBpm = 60.0 / fast.period, middle = std::sqrt(kLowBpm * kHighBpm);
    return std::fabs(std::log(fastBpm / middle)) < std::fabs(std::log(fastBpm / 2.0 / middle));
}

// The analysis. x holds the sound (or its middle ten minutes, then whole = false), the file
// lasting `seconds`.
TempoEstimate analyse(const float *x, size_t n, double rate, double seconds, bool whole) {
    TempoEstimate none;
    // Below 2 kHz there is too little left of a hit to hear it by.
    if (n < kHop * 8 || !(rate >= 2000.0 && rate <= 4.0 * kAnalysisRate)) return none;
    double peak = 0.0;
    for (size_t i = 0; i < n; ++i)
        if (std::isfinite(x[i])) peak = std::max(peak, double(std::fabs(x[i])));
    if (!(peak > 1e-5)) return none;
    const OnsetFunction f = onsetFunction(x, n, rate, peak);
    std::vector<Onset> onsets = pickOnsets(f);
    // A snare or a clap climbs most in the middle band, a kick in the low band; each band is
    // measured against its largest climb in the file, and a kick struck with a snare still
    // counts as a snare.
    double topLow = 0.0, topMid = 0.0;
    for (const Onset &o : onsets) {
        topLow = std::max(topLow, o.low);
        topMid = std::max(topMid, o.mid);
    }
    std::vector<double> snares;
    for (Onset &o : onsets) {
        o.snare = topMid > 0.0 ? std::max(0.0, o.mid / topMid - (topLow > 0.0 ? 0.5 * o.low / topLow : 0.0)) : 0.0;
        snares.push_back(o.snare);
    }
    // Only what stands out from the usual onset of the file is a snare: in a bass line or a
    // chord pattern every onset is alike, and none is.
    std::nth_element(snares.begin(), snares.begin() + long(snares.size() / 2), snares.end());
    const double usual = snares.empty() ? 0.0 : snares[snares.size() / 2];
    for (Onset &o : onsets) o.snare = std::max(0.0, o.snare - usual);
    // A beat needs hits to repeat: a single hit, a flam, a pad or a sweep has too few.
    if (onsets.size() < 4) return none;
    const double soundEnd = [&] {
        size_t last = n;
        while (last > 0 && std::fabs(x[last - 1]) < kSilence * peak) --last;
        return double(last) / rate;
    }();

    // The onset function of the middle minute, without its mean, for the periods.
    const size_t span = std::min(f.odf.size(), size_t(kPeriodSeconds / f.step));
    const size_t from = (f.odf.size() - span) / 2;
    std::vector<float> odf(f.odf.begin() + long(from), f.odf.begin() + long(from + span));
    const double mean = std::accumulate(odf.begin(), odf.end(), 0.0) / double(odf.size());
    for (float &v : odf) v = float(v - mean);
    std::vector<Onset> middle;
    for (const Onset &o : onsets)
        if (o.time >= double(from) * f.step && o.time <= double(from + span) * f.step) middle.push_back(o);
    if (middle.size() < 4) return none;

    // Candidate periods: the strongest repetitions of the onset function from 50 to 240 BPM,
    // with the periods of their octaves and of their 2:3 and 3:4 relatives, all brought into
    // the counted range.
    const int lo = int(std::floor(60.0 / 240.0 / f.step)), hi = int(std::ceil(60.0 / 50.0 / f.step));
    std::vector<double> acf(size_t(hi + 2), 0.0);
    for (int l = std::max(1, lo - 1); l <= hi + 1; ++l) acf[size_t(l)] = autocorrelation(odf, l);
    std::vector<std::pair<double, int>> peaks;
    for (int l = std::max(2, lo); l <= hi; ++l)
        if (acf[size_t(l)] > 0.0 && acf[size_t(l)] >= acf[size_t(l - 1)] && acf[size_t(l)] > acf[size_t(l + 1)])
            peaks.push_back({acf[size_t(l)], l});
    std::sort(peaks.begin(), peaks.end(), std::greater<>());
    if (peaks.size() > 5) peaks.resize(5);
    std::vector<double> candidates;
    for (const auto &p : peaks)
        for (const double ratio : {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0, 0.75, 4.0 / 3.0}) {
            double bpm = 60.0 / (p.second * ratio * f.step);
            while (bpm < kLowBpm - 1.0) bpm *= 2.0;
            while (bpm > kHighBpm + 1.0) bpm /= 2.0;
            if (bpm < kLowBpm - 1.0) continue;
            if (std::none_of(candidates.begin(), candidates.end(), [bpm](double c) { return std::fabs(c / bpm - 1.0) < 0.01; }))
                candidates.push_back(bpm);
        }

    const double length = whole ? double(n) / rate : 0.0;
    auto loopBeats = [&](const Grid &g) {
        if (!whole) return 0;
        const int beats = wholeBeats(onsets, length, g);
        return beats ? beats : wholeBeats(onsets, soundEnd, g);
    };
    Grid best;
    double bestValue = 0.0;
    for (const double bpm : candidates) {
        const double steps = refinePeriod(odf, 60.0 / bpm / f.step);
        Grid g = fitGrid(middle, steps * f.step);
        // A loop starts on a beat: where the file holds whole beats and the grid from its start
        // holds the onsets nearly as well, that is the grid.
        if (whole) {
            const Grid fromStart = fitGrid(middle, g.period, 0.0);
            if (fromStart.score >= 0.8 * g.score && loopBeats(fromStart)) g = fromStart;
        }
        double value = g.score * g.occupied;
        // A file that holds whole beats at a candidate, as a loop does, counts for it: most
        // for whole bars of four, a little less for two, three or six beats.
        if (const int beats = loopBeats(g); beats > 0) value *= (beats % 4 == 0 ? 1.3 : beats == 2 || beats == 3 || beats == 6 ? 1.2 : 1.1);
        if (value > bestValue) {
            bestValue = value;
            best = g;
        }
    }
    // Onsets that follow no grid, or leave most of its beats empty, are no beat.
    if (!(best.period > 0.0) || best.score < 0.4 || best.occupied < 0.5) return none;
    const double firstOnset = middle.front().time, lastOnset = middle.back().time;
    if ((lastOnset - firstOnset) < 2.0 * best.period) return none;

    // The octave, where both the tempo and its double are in the counted range.
    const double heard = 60.0 / best.period;
    int downbeat = 0;
    if (heard * 2.0 <= kHighBpm + 1.0) {
        const Grid fast = fitGrid(middle, best.period / 2.0, best.phase);
        if (preferFaster(middle, fast, &downbeat)) best = fast;
    } else if (heard / 2.0 >= kLowBpm - 1.0) {
        if (!preferFaster(middle, best, &downbeat))
            best = fitGrid(middle, best.period * 2.0, wrapPhase(best.phase + downbeat * best.period, 2.0 * best.period));
    }

    TempoEstimate result;
    result.bpm = 60.0 / best.period;
    result.beats = int32_t(std::lround(result.bpm * seconds / 60.0));
    if (const int beats = loopBeats(best); beats > 0) {
        // The beat-count formula over the length that holds the beats.
        const double end = wholeBeats(onsets, length, best) ? seconds : soundEnd;
        result.bpm = 60.0 * beats / end;
        result.beats = beats;
        result.loop = true;
    }
    return result;
}

}  // namespace

TempoEstimate detectTempoOfSamples(const float *mono, size_t count, double rate) {
    if (!mono || !(rate > 0.0) || !std::isfinite(rate)) return {};
    const double seconds = double(count) / rate;
    const size_t step = size_t(std::max(1.0, std::round(std::min(rate, 1e7) / kAnalysisRate)));
    if (step == 1) return analyse(mono, count, rate, seconds, true);
    // Reduced to about the analysis rate by averaging runs of samples, as a file is.
    std::vector<float> reduced(count / step);
    auto reduce = [&](auto run) {
        for (size_t i = 0; i < reduced.size(); ++i) {
            double sum = 0.0;
            for (size_t j = 0; j < run; ++j) sum += double(mono[i * run + j]);
            reduced[i] = float(sum / double(run));
        }
    };
    // Half the rate (the analysis index's mix) is the usual case: a run of known length.
    if (step == 2) reduce(std::integral_constant<size_t, 2>());
    else reduce(step);
    return analyse(reduced.data(), reduced.size(), rate / double(step), seconds, true);
}

bool detectTempo(const std::string &path, TempoEstimate *out, std::string *error, const std::atomic<bool> *cancel) {
    *out = TempoEstimate{};
    // The file mixed to mono at about the analysis rate. A very long file is heard in its
    // middle ten minutes: plenty for the beat, and the memory stays bounded whatever the
    // file's length.
    srk::MonoReadOptions options;
    options.rate = kAnalysisRate;
    options.keepSeconds = kMaxAnalysisSeconds;
    options.middle = true;
    srk::MonoSound mono;
    if (!srk::readMono(path, options, &mono, error, cancel)) return false;
    // The file's own length: a loop is judged by it.
    const double seconds = double(mono.frames) / mono.fileRate;
    const bool whole = double(mono.samples.size()) / mono.rate >= seconds - 1.0;
    *out = analyse(mono.samples.data(), mono.samples.size(), mono.rate, seconds, whole);
    return true;
}
