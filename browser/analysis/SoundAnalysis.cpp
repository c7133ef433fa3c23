#include "SoundAnalysis.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "LoudnessMeter.h"
#include "MonoReader.h"
#include "TempoDetection.h"

namespace srk::analysis {
namespace {

// The timbre is heard at about this rate (a crude average of runs of samples): the bands
// above 10 kHz add little to what a sound is, and half the samples halve the work.
constexpr double kTimbreRate = 22050.0;
// It is heard from the first sound on, for at most this long: a one-shot is over by then,
// and a loop's first seconds hold its instruments.
constexpr double kTimbreSeconds = 6.0;
// Nothing is kept of a file past this point but its peak and loudness, so the memory stays
// bounded whatever the file's length.
constexpr double kMaxKeptSeconds = 30.0;
constexpr int kMelBands = 40;
constexpr int kMfcc = 13;
constexpr double kMelLow = 40.0, kMelHigh = 10000.0;
// Frames quieter than this below the loudest frame are no part of the sound.
constexpr double kFloorDb = -50.0;
constexpr int kAttackFrames = 2;  // about 70 ms from the first sound: the attack
// The bands whose share and decay are measured apart, by their upper edges: the lowest mel band
// alone (the body of a kick), the low body of toms and snares, the middle, the presence of
// cymbals and the air of hats.
constexpr int kBands = 5;
constexpr std::array<double, kBands - 1> kBandEdgesHz = {120.0, 250.0, 3000.0, 6000.0};
// The pitch of the body is looked for below this.
constexpr double kBodyHz = 500.0;
// A frame's low pitch counts only where its strongest bin stands this far (log10) above the
// mean of the range: the strongest of some twenty bins of noise stands about 0.6 above.
constexpr double kClearPitch = 0.6;
// The body's pitch is told in octaves from the middle of the range it is looked for in
// (20-500 Hz), and counts fully where the tone (how clearly the body has a pitch, about
// 0.45-0.56 for a decaying low tone, 0.02-0.06 for a noise) reaches kClearTone.
constexpr double kBodyMiddleHz = 100.0;
constexpr double kClearTone = 0.2;
// The partials of the high range (3-10 kHz, the presence and air bands up to the top of the mel
// bands): how far its strongest bin stands above the range's mean power, in log10 from 20x (a
// noise's strongest of some 300 bins stands about 6x above, a cymbal's or cowbell's partials
// 20-100x). It counts fully where the high range holds at least kHeardHighShare of the sound's
// energy: whatever faint leakage or noise lies in a kick's high range says nothing of the kick.
constexpr double kPartialsLowHz = kBandEdgesHz[2];
constexpr double kPartialsMiddle = 1.30103;  // log10(20)
constexpr double kHeardHighShare = 0.01;

double hzToMel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double melToHz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

// The file's frames, read once: the peak and loudness of all of it, and the first
// kMaxKeptSeconds mixed to mono at about kTimbreRate.
struct FileSound {
    std::vector<float> mono;
    double monoRate = 0.0;
    double rate = 0.0;
    int channels = 0;
    int64_t frames = 0;
    double peak = 0.0;
    double loudness = kNoLevel, maxShortTerm = kNoLevel;
};

bool readSound(const std::string &path, FileSound *sound, bool measureLoudness, std::string *error,
               const std::atomic<bool> *cancel) {
    srk::MonoReadOptions options;
    options.rate = kTimbreRate;
    options.atLeastRate = true;
    options.keepSeconds = kMaxKeptSeconds;
    options.wholeFile = true;
    srk::MonoSound mono;
    std::unique_ptr<LoudnessMeter> meter;
    if (measureLoudness)
        options.blocks = [&](const float *frames, size_t count) {
            // The file's format is known by the first block.
            if (!meter) meter = std::make_unique<LoudnessMeter>(mono.channels, mono.fileRate);
            meter->add(frames, count);
        };
    if (!srk::readMono(path, options, &mono, error, cancel)) return false;
    sound->mono = std::move(mono.samples);
    sound->monoRate = mono.rate;
    sound->rate = mono.fileRate;
    sound->channels = mono.channels;
    sound->frames = mono.frames;
    sound->peak = mono.peak;
    if (meter) {
        // A sound shorter than the 400 ms gating block is measured as if silence followed it,
        // so one-shots get a loudness too.
        const int64_t block400 = int64_t(mono.fileRate) * 4 / 10;
        const int64_t total = mono.frames;
        if (total > 0 && total < block400) {
            std::vector<float> silence(size_t(block400 - total) * size_t(mono.channels), 0.0f);
            meter->add(silence.data(), size_t(block400 - total));
        }
        const double integrated = meter->integrated(), loudest = meter->maxShortTerm();
        if (std::isfinite(integrated)) sound->loudness = integrated;
        if (std::isfinite(loudest)) sound->maxShortTerm = loudest;
    }
    return true;
}

// One frame's spectrum as the timbre sees it.
struct Frame {
    std::array<float, kMfcc> mfcc{};
    std::array<float, kMelBands> logMel{};
    double rms = 0.0;
    double centroid = 0.0;  // Hz
    double rolloff = 0.0;   // Hz
    double flatness = 0.0;
    double zcr = 0.0;       // crossings per sample
};

// The spectral analysis of a mono signal: mel bands, MFCC and the frame measures.
class Spectrum {
public:
    explicit Spectrum(double rate) : rate_(rate) {
        size_ = rate < 16000.0 ? 512 : 1024;
        hop_ = size_ / 2;
        fft_ = new_aubio_fft(size_);
        in_ = new_fvec(size_);
        complex_ = new_fvec(size_);
        out_ = new_cvec(size_);
        window_ = new_aubio_window(const_cast<char *>("hanningz"), size_);
        // Triangular mel bands, as weights per spectrum bin.
        const uint32_t bins = size_ / 2 + 1;
        const double high = std::min(kMelHigh, rate / 2.0 - 1.0);
        const double lowMel = hzToMel(kMelLow), highMel = hzToMel(high);
        std::array<double, kMelBands + 2> edges{};
        for (int i = 0; i < kMelBands + 2; ++i) edges[size_t(i)] = melToHz(lowMel + (highMel - lowMel) * i / (kMelBands + 1));
        bands_.assign(size_t(kMelBands) * bins, 0.0f);
        for (int b = 0; b < kMelBands; ++b) {
            const double lo = edges[size_t(b)], mid = edges[size_t(b) + 1], hi = edges[size_t(b) + 2];
            for (uint32_t k = 0; k < bins; ++k) {
                const double f = double(k) * rate / size_;
                double w = 0.0;
                if (f > lo && f <= mid) w = (f - lo) / (mid - lo);
                else if (f > mid && f < hi) w = (hi - f) / (hi - mid);
                bands_[size_t(b) * bins + k] = float(w);
                if (w > 0.0) {
                    if (bandEnd_[size_t(b)] == 0) bandFirst_[size_t(b)] = k;
                    bandEnd_[size_t(b)] = k + 1;
                }
            }
        }
        for (int b = 0; b < kMelBands; ++b) {
            const double centre = edges[size_t(b) + 1];
            int band = 0;
            while (band < kBands - 1 && centre >= kBandEdgesHz[size_t(band)]) ++band;
            bandOf_[size_t(b)] = band;
        }
        for (int k = 0; k < kMfcc; ++k)
            for (int m = 0; m < kMelBands; ++m)
                dct_[size_t(k)][size_t(m)] = float(std::sqrt((k == 0 ? 1.0 : 2.0) / kMelBands) *
                                                   std::cos(M_PI * k * (m + 0.5) / kMelBands));
    }
    ~Spectrum() {
        if (fft_) del_aubio_fft(fft_);
        if (in_) del_fvec(in_);
        if (complex_) del_fvec(complex_);
        if (out_) del_cvec(out_);
        if (window_) del_fvec(window_);
    }
    Spectrum(const Spectrum &) = delete;
    Spectrum &operator=(const Spectrum &) = delete;
    bool ok() const { return fft_ && in_ && complex_ && out_ && window_; }
    double rate() const { return rate_; }
    uint32_t hop() const { return hop_; }
    // Which of the kBands bands a mel band belongs to.
    int bandOf(int mel) const { return bandOf_[size_t(mel)]; }
    // The strongest frequency below `below` Hz in the last frame analysed (Hz, between bins by
    // a parabola through the strongest bin and its neighbours), and how far it stands out: its
    // power over the mean power of that range (*clarity; a noise's strongest bin stands out by
    // chance only). 0 when that range is silent.
    double strongestBelow(double below, double *clarity) const {
        const double binHz = rate_ / size_;
        const size_t end = std::min(power_.size() - 1, size_t(below / binHz));
        size_t best = 0;
        double sum = 0.0;
        for (size_t k = 1; k < end; ++k) {
            sum += power_[k];
            if (power_[k] > power_[best]) best = k;
        }
        *clarity = 0.0;
        if (best == 0 || !(power_[best] > 0.0)) return 0.0;
        *clarity = power_[best] / (sum / double(end - 1));
        const double a = std::log(power_[best - 1] + 1e-30), b = std::log(power_[best] + 1e-30),
                     c = std::log(power_[best + 1] + 1e-30);
        const double bend = a - 2.0 * b + c;
        const double shift = bend < 0.0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
        return (double(best) + shift) * binHz;
    }
    // How far the strongest bin from `low` to `high` Hz in the last frame analysed stands above
    // the mean power of that range (1 where the range is silent or too narrow to tell).
    double clarityBetween(double low, double high) const {
        const double binHz = rate_ / size_;
        const size_t from = std::max<size_t>(1, size_t(low / binHz)), end = std::min(power_.size(), size_t(high / binHz));
        if (end < from + 4) return 1.0;
        double sum = 0.0, strongest = 0.0;
        for (size_t k = from; k < end; ++k) {
            sum += power_[k];
            strongest = std::max(strongest, power_[k]);
        }
        return sum > 0.0 ? strongest / (sum / double(end - from)) : 1.0;
    }

    // The frame of x that starts at `start` (zeros past the end).
    void analyse(const std::vector<float> &x, size_t start, Frame *frame) {
        double energy = 0.0;
        int crossings = 0;
        float last = 0.0f;
        for (uint32_t i = 0; i < size_; ++i) {
            const size_t at = start + i;
            const float v = at < x.size() ? x[at] : 0.0f;
            energy += double(v) * v;
            if (i > 0 && ((v >= 0.0f) != (last >= 0.0f))) ++crossings;
            last = v;
            in_->data[i] = v * window_->data[i];
        }
        frame->rms = std::sqrt(energy / size_);
        frame->zcr = double(crossings) / size_;
        // The magnitudes only: the phases are of no use here.
        aubio_fft_do_complex(fft_, in_, complex_);
        aubio_fft_get_norm(complex_, out_);
        const uint32_t bins = size_ / 2 + 1;
        double total = 0.0, weighted = 0.0, strongest = 0.0;
        power_.resize(bins);
        for (uint32_t k = 0; k < bins; ++k) {
            const double p = double(out_->norm[k]) * out_->norm[k];
            power_[k] = p;
            total += p;
            weighted += p * (double(k) * rate_ / size_);
            strongest = std::max(strongest, p);
        }
        // Floors relative to the frame's own strength, so that the measures do not depend on
        // the sound's level (a fixed floor would weigh a quiet copy's faint bins differently).
        const double binFloor = strongest * 1e-8 + 1e-30;
        double logSum = 0.0;
        for (uint32_t k = 0; k < bins; ++k) logSum += std::log(power_[k] + binFloor);
        frame->centroid = total > 0.0 ? weighted / total : 0.0;
        frame->flatness = total > 0.0 ? std::exp(logSum / bins) / (total / bins + binFloor) : 1.0;
        double running = 0.0;
        frame->rolloff = 0.0;
        for (uint32_t k = 0; k < bins; ++k) {
            running += power_[k];
            if (running >= 0.85 * total) {
                frame->rolloff = double(k) * rate_ / size_;
                break;
            }
        }
        std::array<double, kMelBands> band{};
        double strongestBand = 0.0;
        for (int b = 0; b < kMelBands; ++b) {
            // Each band covers a few bins only: the weights outside [first, end) are zero.
            const float *w = &bands_[size_t(b) * bins];
            double e = 0.0;
            for (uint32_t k = bandFirst_[size_t(b)]; k < bandEnd_[size_t(b)]; ++k) e += double(w[k]) * power_[k];
            band[size_t(b)] = e;
            strongestBand = std::max(strongestBand, e);
        }
        // The envelope is seen over 60 dB below its strongest band.
        const double bandFloor = strongestBand * 1e-6 + 1e-30;
        for (int b = 0; b < kMelBands; ++b) frame->logMel[size_t(b)] = float(std::log10(band[size_t(b)] + bandFloor));
        for (int k = 0; k < kMfcc; ++k) {
            double c = 0.0;
            for (int m = 0; m < kMelBands; ++m) c += double(dct_[size_t(k)][size_t(m)]) * frame->logMel[size_t(m)];
            frame->mfcc[size_t(k)] = float(c);
        }
    }

private:
    double rate_;
    uint32_t size_ = 1024, hop_ = 512;
    aubio_fft_t *fft_ = nullptr;
    fvec_t *in_ = nullptr;
    fvec_t *complex_ = nullptr;
    cvec_t *out_ = nullptr;
    fvec_t *window_ = nullptr;
    std::vector<float> bands_;
    std::array<uint32_t, kMelBands> bandFirst_{}, bandEnd_{};
    std::array<std::array<float, kMelBands>, kMfcc> dct_{};
    std::vector<double> power_;
    std::array<int, kMelBands> bandOf_{};
};

// The centre and spread of every measure over a varied set of generated sounds (tones of
// five waveforms from 50 Hz to 2 kHz, filtered noises and pitch sweeps, each short, medium
// and long; bench/analysis-calibrate.sh makes the set), so that each measure is standardised
// before its part is weighed: the median (a few odd sounds do not pull it) and the standard
// deviation. `bench/run similar-devset fit --write` prints them and how the vector then does
// on the labelled drum sounds of independent sources (bench/timbre-fit.py).
struct Scale {
    float centre, spread;
};
constexpr std::array<Scale, kTimbreDimensions> kScales = {{
    // envelope: MFCC 1-12
    {1.97f, 5.772f}, {-0.4934f, 2.432f}, {0.4413f, 1.585f}, {-0.0192f, 1.507f}, {0.3352f, 1.326f}, {0.1247f, 1.612f},
    {0.139f, 1.349f}, {0.058f, 1.749f}, {0.1224f, 1.36f}, {-0.0833f, 1.456f}, {-0.0054f, 1.454f}, {0.1321f, 1.731f},
    // attack: MFCC 1-12 of the first 70 ms
    {1.827f, 5.473f}, {-0.4389f, 2.405f}, {0.5552f, 1.594f}, {0.0277f, 1.534f}, {0.2956f, 1.31f}, {0.1895f, 1.595f},
    {0.1326f, 1.306f}, {0.0827f, 1.694f}, {0.1449f, 1.315f}, {-0.076f, 1.386f}, {0.0295f, 1.373f}, {0.1385f, 1.637f},
    // motion: spread of MFCC 1-6
    {0.2077f, 0.5463f}, {0.1432f, 0.3875f}, {0.0968f, 0.2591f}, {0.0858f, 0.1515f}, {0.0572f, 0.1291f}, {0.0622f, 0.1234f},
    // bands: log10 share of each band; log10 seconds each takes to fall 20 dB; log2 Hz of the body
    {-3.933f, 1.649f}, {-3.309f, 1.632f}, {-0.3549f, 0.9759f}, {-1.996f, 1.323f}, {-2.412f, 1.259f}, {-0.4519f, 0.6029f},
    {-0.3737f, 0.5776f}, {-0.2875f, 0.5847f}, {-0.3075f, 0.5608f}, {-0.2875f, 0.5884f}, {7.783f, 1.312f},
    // shape: log10 seconds of attack, decay, length, temporal centroid
    {-1.229f, 0.7304f}, {-0.4289f, 0.509f}, {-0.11f, 0.5141f}, {-0.6715f, 0.6247f},
    // brightness: log2 Hz of the centroid, its spread in octaves, log2 Hz of the roll-off and of the attack's centroid
    {9.501f, 1.99f}, {0.0139f, 0.1331f}, {9.919f, 2.036f}, {9.69f, 2.003f},
    // noise: flatness, log10 zero-crossing rate, flux, flatness of the attack
    {0.0001f, 0.08924f}, {-1.343f, 0.6364f}, {0.0016f, 0.03828f}, {0.0003f, 0.08985f},
    // tone: how clearly the body has a pitch
    {0.3212f, 0.234f},
    // body: the pitch where it is clear, in octaves from kBodyMiddleHz. Not from the calibration
    // set, whose tones lie mostly above the drums' bodies: its scale would draw a 40 Hz kick and
    // an 85 Hz tom in nearly together. Centred in the range the pitch is looked for in, the
    // spread a quarter of that range (log2(25) / 4 octaves).
    {0.0f, 1.161f},
    // partials: how clearly the high range rings in partials, where it is heard
    {0.0001f, 0.3793f},
}};
// How far each measure moves, in units of its spread after the scaling above, when a sound
// goes through another recording chain that leaves the instrument as it was: a tilt of the
// spectrum either way, a short room, a low-pass, another rate, a noise floor
// (bench/run timbre-steadiness prints these figures from the calibration set). A measure
// that moves more than kMostMovement says more about the chain than about the sound and is
// left out of the vector: the spread of the envelope over time and the flux (a room's tail
// and a noise floor change them most), the spread of the centroid, the body's pitch taken
// alone (the body part keeps it where it is clear), the flatness of the attack. On the
// labelled drums of bench/similar-devset.sh, leaving them out raised the share of right
// neighbours from other sources on each half of the sources.
constexpr std::array<float, kTimbreDimensions> kMovement = {{
    // envelope, attack, motion, bands, shape, brightness, noise, tone, body (as in kScales)
    0.18f, 0.18f, 0.17f, 0.14f, 0.17f, 0.12f, 0.18f, 0.09f, 0.18f, 0.16f, 0.09f, 0.08f,
    0.28f, 0.25f, 0.26f, 0.19f, 0.20f, 0.16f, 0.21f, 0.13f, 0.20f, 0.19f, 0.13f, 0.12f,
    0.70f, 0.53f, 0.49f, 0.48f, 0.55f, 0.51f,
    0.16f, 0.10f, 0.18f, 0.22f, 0.29f, 0.20f, 0.17f, 0.08f, 0.19f, 0.21f, 0.44f,
    0.24f, 0.30f, 0.08f, 0.05f,
    0.25f, 0.60f, 0.33f, 0.29f,
    0.28f, 0.13f, 0.48f, 0.40f,
    0.21f,
    0.26f,
    0.23f,
}};
constexpr double kMostMovement = 0.35;
// The parts: first value, count, and the weight of the part as a whole. The whole sound's
// envelope says most about what instrument a sound is and counts most; the attack's envelope
// and the bands repeat part of what the envelope and the shape say, and brightness much of
// what the envelope says: these count half. The motion of the envelope differs as much
// between recordings of one instrument as between instruments: it counted a quarter, and is
// now left out whole (kMovement).
// How clearly the body has a pitch counts half: it tells a ringing drum from a noise of like
// length and envelope (a kick or tom from a clap or hat); on those drums it raised the share
// of right neighbours of each half of the sources, and of no source lowered it.
// The body's pitch where it is clear counts half: a kick's body lies about an octave below a
// tom's. Alone the pitch moves with the recording chain (in a noise, which low bin is strongest
// is chance); weighed by how clearly it is heard, it moves no more than the measures kept.
// The partials of the high range count half: they tell a cymbal's or cowbell's metal from the
// noise of a hat, snare or clap of like brightness and length; on the labelled drums they raised
// the share of right neighbours of each half and each kind of source.
struct Part {
    int start, count;
    double weight;
};
constexpr std::array<Part, 10> kParts = {{{0, 12, 1.5},
                                         {12, 12, 0.5},
                                         {24, 6, 0.25},
                                         {30, 11, 0.5},
                                         {41, 4, 1.0},
                                         {45, 4, 0.5},
                                         {49, 4, 1.0},
                                         {53, 1, 0.5},
                                         {54, 1, 0.5},
                                         {55, 1, 0.5}}};

// The spectrum analysis for a rate, made once per thread and rate (its FFT plan and mel
// bands cost more than a short sound's frames).
Spectrum &spectrumFor(double rate) {
    thread_local std::unique_ptr<Spectrum> cached;
    if (!cached || cached->rate() != rate) cached = std::make_unique<Spectrum>(rate);
    return *cached;
}

// The unscaled measures of the timbre; false for silence.
bool measuresOf(const std::vector<float> &mono, double rate, TimbreMeasures *measures) {
    Spectrum &spectrum = spectrumFor(rate);
    if (!spectrum.ok() || mono.empty()) return false;
    const double hopSeconds = double(spectrum.hop()) / rate;
    // The envelope first, hop by hop, to find where the sound begins.
    const uint32_t hop = spectrum.hop();
    const size_t hops = (mono.size() + hop - 1) / hop;
    std::vector<double> rms(hops, 0.0);
    for (size_t h = 0; h < hops; ++h) {
        double e = 0.0;
        const size_t end = std::min(mono.size(), (h + 1) * hop);
        for (size_t i = h * hop; i < end; ++i) e += double(mono[i]) * mono[i];
        rms[h] = std::sqrt(e / hop);
    }
    const double loudest = *std::max_element(rms.begin(), rms.end());
    if (!(loudest > 1e-5)) return false;  // below -100 dBFS: silence
    const double floor = loudest * std::pow(10.0, kFloorDb / 20.0);
    size_t first = 0;
    while (first < hops && rms[first] < floor) ++first;
    const size_t count = std::min(hops - first, size_t(kTimbreSeconds / hopSeconds) + 1);

    std::vector<Frame> frames(count);
    // The pitch of the body, frame by frame: a kick's is lower than a tom's, a tom's lower than
    // a snare's, whatever their length and brightness.
    std::vector<double> body(count, 0.0), clarity(count, 0.0);
    // The partials of the high range, frame by frame: a cymbal's or cowbell's metal rings in
    // a few strong partials, a hat's or snare's noise spreads evenly.
    std::vector<double> partials(count, 1.0);
    for (size_t i = 0; i < count; ++i) {
        spectrum.analyse(mono, (first + i) * hop, &frames[i]);
        body[i] = spectrum.strongestBelow(kBodyHz, &clarity[i]);
        partials[i] = spectrum.clarityBetween(kPartialsLowHz, kMelHigh);
    }
    double peakRms = 0.0;
    size_t peakAt = 0;
    for (size_t i = 0; i < count; ++i)
        if (frames[i].rms > peakRms) {
            peakRms = frames[i].rms;
            peakAt = i;
        }
    const double frameFloor = peakRms * std::pow(10.0, kFloorDb / 20.0);

    // The energy of the bands frame by frame, from the mel bands.
    std::vector<std::array<double, kBands>> bandEnergy(count);
    std::array<double, kBands> bandTotal{}, bandPeak{};
    std::array<size_t, kBands> bandPeakAt{};
    for (size_t i = 0; i < count; ++i) {
        for (int m = 0; m < kMelBands; ++m)
            bandEnergy[i][size_t(spectrum.bandOf(m))] += std::pow(10.0, double(frames[i].logMel[size_t(m)]));
        for (int b = 0; b < kBands; ++b) {
            const double e = bandEnergy[i][size_t(b)];
            bandTotal[size_t(b)] += e;
            if (e > bandPeak[size_t(b)]) {
                bandPeak[size_t(b)] = e;
                bandPeakAt[size_t(b)] = i;
            }
        }
    }

    // Weighted means: each frame counts by its amplitude, frames under the floor not at all.
    std::array<double, kMfcc> mean{}, meanSq{};
    std::array<double, kMfcc> attack{};
    double wSum = 0.0, attackW = 0.0;
    double logCentroid = 0.0, logCentroidSq = 0.0, logRolloff = 0.0, flatness = 0.0, zcr = 0.0, flux = 0.0;
    double fluxW = 0.0, attackCentroid = 0.0, attackFlatness = 0.0, bodyPitch = 0.0, bodyW = 0.0;
    double highPartials = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const Frame &f = frames[i];
        if (f.rms < frameFloor) continue;
        const double w = f.rms;
        wSum += w;
        for (int k = 0; k < kMfcc; ++k) {
            mean[size_t(k)] += w * f.mfcc[size_t(k)];
            meanSq[size_t(k)] += w * double(f.mfcc[size_t(k)]) * f.mfcc[size_t(k)];
        }
        const double lc = std::log2(std::max(f.centroid, 20.0));
        if (i < size_t(kAttackFrames)) {
            for (int k = 0; k < kMfcc; ++k) attack[size_t(k)] += w * f.mfcc[size_t(k)];
            attackCentroid += w * lc;
            attackFlatness += w * f.flatness;
            attackW += w;
        }
        logCentroid += w * lc;
        logCentroidSq += w * lc * lc;
        logRolloff += w * std::log2(std::max(f.rolloff, 20.0));
        // A frame's pitch counts by how clearly it stands out (a noise's does not count).
        const double clear = std::max(0.0, std::log10(clarity[i] + 1e-30) - kClearPitch);
        bodyPitch += w * clear * std::log2(std::max(body[i], 20.0));
        bodyW += w * clear;
        highPartials += w * std::log10(partials[i]);
        flatness += w * f.flatness;
        zcr += w * std::log10(f.zcr + 1e-4);
        if (i > 0) {
            double rise = 0.0;
            for (int b = 0; b < kMelBands; ++b)
                rise += std::max(0.0, double(f.logMel[size_t(b)]) - frames[i - 1].logMel[size_t(b)]);
            flux += w * rise / kMelBands;
            fluxW += w;
        }
    }
    TimbreMeasures &v = *measures;
    v.fill(0.0);
    // envelope and attack
    for (int k = 1; k <= 12; ++k) {
        const double m = mean[size_t(k)] / wSum;
        v[size_t(k - 1)] = m;
        v[size_t(11 + k)] = attackW > 0.0 ? attack[size_t(k)] / attackW : m;
    }
    // motion
    for (int k = 1; k <= 6; ++k) {
        const double m = mean[size_t(k)] / wSum;
        v[size_t(23 + k)] = std::sqrt(std::max(0.0, meanSq[size_t(k)] / wSum - m * m));
    }
    // bands: each band's share of the energy, and how long it takes to fall 20 dB from its peak
    double allBands = 0.0;
    for (double e : bandTotal) allBands += e;
    for (int b = 0; b < kBands; ++b) {
        v[size_t(30 + b)] = std::log10(bandTotal[size_t(b)] / (allBands + 1e-30) + 1e-4);
        // The decay counts from the first frame within 1 dB of the band's peak: on a held
        // sound, which frame of the plateau is the very loudest is chance.
        size_t from = 0;
        while (from < count && bandEnergy[from][size_t(b)] < bandPeak[size_t(b)] * 0.8) ++from;
        bandPeakAt[size_t(b)] = std::min(from, bandPeakAt[size_t(b)]);
        size_t j = bandPeakAt[size_t(b)];
        while (j < count && bandEnergy[j][size_t(b)] >= bandPeak[size_t(b)] * 0.01) ++j;
        v[size_t(30 + kBands + b)] = std::log10(double(j - bandPeakAt[size_t(b)]) * hopSeconds + 0.005);
    }
    // A sound without a clear pitch below kBodyHz has no body: it is placed at the top.
    v[40] = bodyW > 0.0 ? bodyPitch / bodyW : std::log2(kBodyHz);
    // The shape, from the frames' envelope.
    size_t decayEnd = peakAt;
    while (decayEnd < count && frames[decayEnd].rms >= peakRms * 0.1) ++decayEnd;
    size_t last = count;
    while (last > 0 && frames[last - 1].rms < peakRms * 0.01) --last;
    double tc = 0.0, tcW = 0.0;
    for (size_t i = 0; i < count; ++i) {
        tc += frames[i].rms * (double(i) + 0.5) * hopSeconds;
        tcW += frames[i].rms;
    }
    v[41] = std::log10((double(peakAt) + 0.5) * hopSeconds + 0.001);
    v[42] = std::log10(double(decayEnd - peakAt) * hopSeconds + 0.001);
    v[43] = std::log10(double(last) * hopSeconds + 0.01);
    v[44] = std::log10((tcW > 0.0 ? tc / tcW : 0.0) + 0.001);
    const double lcMean = logCentroid / wSum;
    v[45] = lcMean;
    v[46] = std::sqrt(std::max(0.0, logCentroidSq / wSum - lcMean * lcMean));
    v[47] = logRolloff / wSum;
    v[48] = attackW > 0.0 ? attackCentroid / attackW : lcMean;
    v[49] = flatness / wSum;
    v[50] = zcr / wSum;
    v[51] = fluxW > 0.0 ? flux / fluxW : 0.0;
    v[52] = attackW > 0.0 ? attackFlatness / attackW : v[49];
    // How clearly the body has a pitch: how far, on average over the sound, its strongest low
    // bin stands out (about 0 for a noise, about 0.5 for a clean low tone).
    v[53] = bodyW / wSum;
    // The body's pitch where it is clear (a sound without a clear pitch has a tone of 0).
    v[54] = std::min(1.0, v[53] / kClearTone) * (v[40] - std::log2(kBodyMiddleHz));
    // The partials of the high range, as far as the sound has one (the bands from kPartialsLowHz
    // up); a sound with next to nothing there sits in the middle.
    const double highShare = (bandTotal[3] + bandTotal[4]) / (allBands + 1e-30);
    v[55] = std::min(1.0, highShare / kHeardHighShare) * (highPartials / wSum - kPartialsMiddle);
    return true;
}

void timbreOf(const std::vector<float> &mono, double rate, SoundDescription *out) {
    TimbreMeasures v;
    if (!measuresOf(mono, rate, &v)) {
        out->silent = true;
        return;
    }
    for (const Part &part : kParts) {
        const double weight = part.weight / std::sqrt(double(part.count));
        for (int i = part.start; i < part.start + part.count; ++i) {
            if (kMovement[size_t(i)] > kMostMovement) {
                out->timbre[size_t(i)] = 0.0f;
                continue;
            }
            const Scale s = kScales[size_t(i)];
            const double z = (v[size_t(i)] - s.centre) / s.spread;
            // Drawn in smoothly beyond a spread or so: a measure far outside the usual (a
            // source's odd recording, a sound unlike the rest) cannot outweigh the rest of the
            // vector, and differences near the usual values count fully.
            out->timbre[size_t(i)] = float(std::tanh(z) * weight);
        }
    }
}

}  // namespace

bool describeSound(const std::string &path, SoundDescription *out, std::string *error,
                   const std::atomic<bool> *cancel) {
    *out = SoundDescription{};
    FileSound sound;
    if (!readSound(path, &sound, true, error, cancel)) return false;
    out->rate = sound.rate;
    out->channels = sound.channels;
    out->frames = sound.frames;
    out->seconds = sound.rate > 0.0 ? double(sound.frames) / sound.rate : 0.0;
    out->peakDb = sound.peak > 0.0 ? 20.0 * std::log10(double(sound.peak)) : kNoLevel;
    out->loudness = sound.loudness;
    out->maxShortTerm = sound.maxShortTerm;
    timbreOf(sound.mono, sound.monoRate, out);
    if (out->silent) return true;
    // The tempo from the samples already read when they are the whole file; a longer file
    // is read again by the detector, which hears its middle.
    TempoEstimate tempo;
    const bool whole = double(sound.mono.size()) < kMaxKeptSeconds * sound.monoRate - 1.0;
    if (whole) {
        tempo = detectTempoOfSamples(sound.mono.data(), sound.mono.size(), sound.monoRate);
    } else {
        std::string tempoError;
        if (!detectTempo(path, &tempo, &tempoError, cancel) && cancel && cancel->load()) {
            if (error) *error = "cancelled";
            return false;
        }
    }
    out->bpm = tempo.bpm;
    out->beats = tempo.beats;
    out->loop = tempo.loop;
    return true;
}

bool timbreMeasures(const std::string &path, TimbreMeasures *out, std::string *error) {
    FileSound sound;
    if (!readSound(path, &sound, false, error, nullptr)) return false;
    if (!measuresOf(sound.mono, sound.monoRate, out)) {
        if (error) *error = "silent";
        return false;
    }
    return true;
}

bool averageMfcc(const std::string &path, std::array<float, 13> *out, std::string *error) {
    out->fill(0.0f);
    FileSound sound;
    if (!readSound(path, &sound, false, error, nullptr)) return false;
    Spectrum &spectrum = spectrumFor(sound.monoRate);
    if (!spectrum.ok()) return false;
    std::array<double, kMfcc> sum{};
    size_t n = 0;
    Frame frame;
    for (size_t start = 0; start < sound.mono.size(); start += spectrum.hop(), ++n) {
        spectrum.analyse(sound.mono, start, &frame);
        for (int k = 0; k < kMfcc; ++k) sum[size_t(k)] += frame.mfcc[size_t(k)];
    }
    if (n == 0) return true;
    for (int k = 0; k < kMfcc; ++k) (*out)[size_t(k)] = float(sum[size_t(k)] / double(n));
    return true;
}

}  // namespace srk::analysis
