#include "TempoDetection.h"

#include <aubio/aubio.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "FileAccess.h"

namespace {

// The beat tracker hears the file mixed to one channel at about this rate: onsets and beats
// need no more, and a quarter of the samples keeps a ten-minute file well under a second.
constexpr double kAnalysisRate = 11025.0;
constexpr uint32_t kWindow = 512;  // about 46 ms at the analysis rate
constexpr uint32_t kHop = 128;     // about 12 ms
// The tracker needs some seconds to settle: a short file is heard repeated to this length
// (a loop is made to be repeated), and beats in the first seconds do not count as heard.
constexpr double kMinAnalysisSeconds = 24.0;
constexpr double kSettleSeconds = 4.0;
constexpr double kTrackerSeconds = 60.0;
constexpr double kMaxAnalysisSeconds = 600.0;
// How strongly the onset function must repeat at the beat period (its autocorrelation there
// against its variance) to count as a beat: drums give 0.7 and more, noise and tones under 0.1.
constexpr double kMinPeriodicity = 0.3;
constexpr int kMaxLoopBars = 16;

// aubio's beat tracker, and the pieces of aubio that make our onset function (the spectral
// flux of windowed frames): the magnitudes only, since the flux needs no phases.
struct AubioTempo {
    aubio_tempo_t *tempo = nullptr;
    aubio_fft_t *fft = nullptr;
    aubio_specdesc_t *flux = nullptr;
    fvec_t *window = nullptr;
    fvec_t *in = nullptr;
    fvec_t *out = nullptr;
    fvec_t *frame = nullptr;
    fvec_t *spectrum = nullptr;
    fvec_t *onset = nullptr;
    cvec_t *grain = nullptr;
    AubioTempo(uint32_t rate) {
        tempo = new_aubio_tempo("default", kWindow, kHop, rate);
        fft = new_aubio_fft(kWindow);
        flux = new_aubio_specdesc("specflux", kWindow);
        window = new_aubio_window(const_cast<char *>("hanningz"), kWindow);
        in = new_fvec(kHop);
        out = new_fvec(1);
        frame = new_fvec(kWindow);
        spectrum = new_fvec(kWindow);
        onset = new_fvec(1);
        grain = new_cvec(kWindow);
    }
    ~AubioTempo() {
        if (tempo) del_aubio_tempo(tempo);
        if (fft) del_aubio_fft(fft);
        if (flux) del_aubio_specdesc(flux);
        for (fvec_t *v : {window, in, out, frame, spectrum, onset})
            if (v) del_fvec(v);
        if (grain) del_cvec(grain);
    }
    bool ok() const { return tempo && fft && flux && window && in && out && frame && spectrum && onset && grain; }

    // The onset function's value for the window that ends at `end` of signal x.
    float onsetAt(const std::vector<float> &x, size_t end) {
        for (uint32_t i = 0; i < kWindow; ++i) {
            const size_t at = end + i;
            frame->data[i] = (at >= kWindow && at - kWindow < x.size() ? x[at - kWindow] : 0.0f) * window->data[i];
        }
        aubio_fft_do_complex(fft, frame, spectrum);
        aubio_fft_get_norm(spectrum, grain);
        aubio_specdesc_do(flux, grain, onset);
        return float(onset->data[0]);
    }
};

// The onset function's autocorrelation at lag (in hops), per overlapping pair.
double autocorrelation(const std::vector<float> &x, int lag) {
    const size_t n = x.size();
    if (lag <= 0 || size_t(lag) >= n) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i + size_t(lag) < n; ++i) sum += double(x[i]) * double(x[i + size_t(lag)]);
    return sum / double(n - size_t(lag));
}

// The lag of the strongest autocorrelation in [lo, hi], refined between hops by a parabola
// through its neighbours; *peak receives its value.
double bestLag(const std::vector<float> &x, int lo, int hi, double *peak) {
    lo = std::max(lo, 2);
    int best = lo;
    double bestValue = -1e300;
    for (int l = lo; l <= hi; ++l) {
        const double v = autocorrelation(x, l);
        if (v > bestValue) {
            bestValue = v;
            best = l;
        }
    }
    if (peak) *peak = bestValue;
    const double a = autocorrelation(x, best - 1), b = bestValue, c = autocorrelation(x, best + 1);
    const double den = a - 2 * b + c;
    const double shift = den < 0.0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return double(best) + shift;
}

// The beat period in hops, made precise on the onset function: the tracker's period is
// looked for again at 1, 2, 4 ... beats, each time within a few hops of where the last
// estimate puts it, so the error shrinks with every doubling.
double refinePeriod(const std::vector<float> &odf, double period) {
    const int n = int(odf.size());
    double peak = 0.0;
    double p = bestLag(odf, int(std::floor(period * 0.94)), int(std::ceil(period * 1.06)), &peak);
    for (int k = 2; k <= 64; k *= 2) {
        const double centre = p * k;
        if (centre + 3 >= n / 2) break;
        p = bestLag(odf, int(std::lround(centre)) - 2, int(std::lround(centre)) + 2, &peak) / k;
    }
    return p;
}

// The file mixed to mono and reduced to about kAnalysisRate by averaging runs of samples
// (a crude low-pass, enough for onsets). *rate receives the resulting rate.
bool readMono(const std::string &path, std::vector<float> *mono, double *rate, int64_t *frames, double *fileRate,
              std::string *error, const std::atomic<bool> *cancel) {
    srk::RegularFile regular;
    if (!srk::openRegularFile(path, &regular)) {
        if (error) *error = "cannot open the file";
        return false;
    }
    SF_INFO info{};
    SNDFILE *file = srk::openSoundFile(regular, &info);
    if (!file) {
        if (error) *error = "not an audio file that can be read";
        return false;
    }
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> guard(file, &sf_close);
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        if (error) *error = "not an audio file that can be read";
        return false;
    }
    const int channels = info.channels;
    const int step = std::max(1, int(std::lround(double(info.samplerate) / kAnalysisRate)));
    *rate = double(info.samplerate) / step;
    *fileRate = info.samplerate;
    // A very long file is heard in its middle ten minutes: plenty for the beat, and the
    // memory stays bounded whatever the file's length.
    const sf_count_t maxFrames = sf_count_t(kMaxAnalysisSeconds * info.samplerate);
    sf_count_t toRead = info.frames > 0 ? std::min(info.frames, maxFrames) : maxFrames;
    if (info.frames > maxFrames) sf_seek(file, (info.frames - maxFrames) / 2, SEEK_SET);
    mono->clear();
    if (info.frames > 0) mono->reserve(size_t(toRead / step + 1));
    constexpr sf_count_t kBlockFrames = 16384;
    std::vector<float> block(size_t(kBlockFrames) * size_t(channels));
    const float scale = 1.0f / float(channels * step);
    double acc = 0.0;
    int inRun = 0;
    int64_t total = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            if (error) *error = "cancelled";
            return false;
        }
        const sf_count_t want = std::min<sf_count_t>(kBlockFrames, toRead - total);
        if (want <= 0) break;
        const sf_count_t got = sf_readf_float(file, block.data(), want);
        if (got <= 0) break;
        total += got;
        const float *p = block.data();
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += p[c];
            p += channels;
            acc += sum;
            if (++inRun == step) {
                mono->push_back(float(acc) * scale);
                acc = 0.0;
                inRun = 0;
            }
        }
    }
    // The file's own length: a loop is judged by it.
    *frames = info.frames > maxFrames ? info.frames : total;
    return true;
}

}  // namespace

TempoEstimate loopTempo(double detectedBpm, int64_t frames, double rate) {
    TempoEstimate result;
    if (!(detectedBpm > 0.0) || !std::isfinite(detectedBpm) || frames <= 0 || !(rate > 0.0)) return result;
    const double seconds = double(frames) / rate;
    result.bpm = detectedBpm;
    result.beats = int32_t(std::lround(detectedBpm * seconds / 60.0));
    double bestCost = 1e9;
    for (const double factor : {1.0, 2.0, 0.5}) {
        const double heard = detectedBpm * factor;
        for (int bars = 1; bars <= kMaxLoopBars; ++bars) {
            const int beats = 4 * bars;
            // The beat-count formula: beats x rate x 60 / frames.
            const double exact = double(beats) * rate * 60.0 / double(frames);
            if (exact < 69.95 || exact > 180.05) continue;
            const double off = std::fabs(std::log(exact / heard));
            // Closer than a third of the step to the next bar count, and never more than 4%.
            const double tolerance = std::min(0.04, 0.3 / bars);
            if (off > tolerance) continue;
            // An octave error of the tracker is taken only when the tempo it heard has no
            // loop reading of its own.
            const double cost = off + (factor == 1.0 ? 0.0 : 1.0);
            if (cost < bestCost) {
                bestCost = cost;
                result.bpm = exact;
                result.beats = beats;
                result.loop = true;
            }
        }
    }
    return result;
}

bool detectTempo(const std::string &path, TempoEstimate *out, std::string *error, const std::atomic<bool> *cancel) {
    *out = TempoEstimate{};
    std::vector<float> mono;
    double rate = 0.0, fileRate = 0.0;
    int64_t frames = 0;
    if (!readMono(path, &mono, &rate, &frames, &fileRate, error, cancel)) return false;
    if (mono.size() < kWindow) return true;  // too short to hold a beat

    AubioTempo tracker(uint32_t(std::lround(rate)));
    if (!tracker.ok()) {
        if (error) *error = "the beat tracker could not be set up";
        return false;
    }
    // The tracker settles on a tempo and its octave; it hears at most kTrackerSeconds from
    // the middle of a long file, and a short file repeated (a loop is made to be repeated).
    const size_t length = mono.size();
    const size_t heard = std::max(size_t(kMinAnalysisSeconds * rate), std::min(length, size_t(kTrackerSeconds * rate)));
    size_t pos = length > heard ? (length - heard) / 2 : 0;
    size_t beatsHeard = 0;
    smpl_t *hop = tracker.in->data;
    for (size_t done = 0; done + kHop <= heard; done += kHop) {
        if ((done & 0xFFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed)) {
            if (error) *error = "cancelled";
            return false;
        }
        for (uint32_t i = 0; i < kHop; ++i) {
            hop[i] = mono[pos];
            if (++pos == length) pos = 0;
        }
        aubio_tempo_do(tracker.tempo, tracker.in, tracker.out);
        if (tracker.out->data[0] != 0 && double(aubio_tempo_get_last_s(tracker.tempo)) >= kSettleSeconds)
            ++beatsHeard;
    }
    double bpm = double(aubio_tempo_get_bpm(tracker.tempo));
    if (!(bpm > 0.0) || beatsHeard < 2) {
        // The tracker found no steady beat.
        out->bpm = 0.0;
        return true;
    }
    // The onset function over the whole file (a short one repeated to the same length as
    // the tracker heard it), for the precise period.
    std::vector<float> odf;
    const size_t analysed = std::max(length, heard);
    odf.reserve(analysed / kHop + 1);
    std::vector<float> repeated;
    const std::vector<float> *signal = &mono;
    if (analysed > length) {
        repeated.resize(analysed);
        for (size_t i = 0; i < analysed; ++i) repeated[i] = mono[i % length];
        signal = &repeated;
    }
    for (size_t end = kHop; end <= analysed; end += kHop) {
        if ((end & 0xFFFF) < kHop && cancel && cancel->load(std::memory_order_relaxed)) {
            if (error) *error = "cancelled";
            return false;
        }
        odf.push_back(tracker.onsetAt(*signal, end));
    }
    // The onset function without its mean, so that its autocorrelation shows periodicity.
    double mean = 0.0;
    for (float v : odf) mean += v;
    mean /= double(std::max<size_t>(1, odf.size()));
    for (float &v : odf) v = float(v - mean);
    const double hopSeconds = double(kHop) / rate;
    double period = refinePeriod(odf, 60.0 / bpm / hopSeconds);
    // The tracker may follow every other beat of a fast tempo. When the onsets repeat as
    // strongly at half the period as at the period, and the doubled tempo is still one
    // people count in (up to 180), the beat is the half period.
    double atPeriod = 0.0, atHalf = 0.0;
    bestLag(odf, int(std::lround(period)) - 1, int(std::lround(period)) + 1, &atPeriod);
    const double half = bestLag(odf, int(std::lround(period / 2)) - 1, int(std::lround(period / 2)) + 1, &atHalf);
    double variance = 0.0;
    for (float v : odf) variance += double(v) * v;
    variance /= double(std::max<size_t>(1, odf.size()));
    // Onsets that do not repeat at the period (a held tone, noise) are no beat: the
    // tracker always names some tempo, so it is checked here.
    if (!(atPeriod > kMinPeriodicity * variance)) {
        out->bpm = 0.0;
        return true;
    }
    if (atPeriod > 0.0 && atHalf >= 0.75 * atPeriod && 120.0 / (period * hopSeconds) <= 180.05)
        period = refinePeriod(odf, half);
    bpm = 60.0 / (period * hopSeconds);
    *out = loopTempo(bpm, frames, fileRate);
    return true;
}
