#include "SoundAnalysis.h"

#include <aubio/aubio.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "FileAccess.h"
#include "LoudnessMeter.h"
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
constexpr int kAttackFrames = 3;  // about 70 ms: the attack, against the body after it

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
    srk::RegularFile regular;
    if (!srk::openRegularFile(path, &regular)) {
        if (error) *error = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    SF_INFO info{};
    SNDFILE *file = srk::openSoundFile(regular, &info);
    if (!file) {
        if (error) *error = "not an audio file that can be read";
        return false;
    }
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> guard(file, &sf_close);
    // A channel count or rate no real file has is refused before anything is sized by it.
    if (info.channels <= 0 || info.channels > 1024 || info.samplerate <= 0 || info.samplerate > 1536000) {
        if (error) *error = "not an audio file that can be read";
        return false;
    }
    const int channels = info.channels;
    sound->channels = channels;
    sound->rate = info.samplerate;
    const int step = std::max(1, int(double(info.samplerate) / kTimbreRate));
    sound->monoRate = double(info.samplerate) / step;
    const size_t keep = size_t(kMaxKeptSeconds * sound->monoRate);

    std::unique_ptr<LoudnessMeter> meter;
    if (measureLoudness) meter = std::make_unique<LoudnessMeter>(channels, double(info.samplerate));

    constexpr sf_count_t kBlockFrames = 8192;
    std::vector<float> block(size_t(kBlockFrames) * size_t(channels));
    const float scale = 1.0f / float(channels * step);
    float acc = 0.0f;
    int inRun = 0;
    float peak = 0.0f;
    int64_t total = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            if (error) *error = "cancelled";
            return false;
        }
        // Read error or end alike end the sound: what was read is measured (a file cut short
        // still has a sound). An unknown frame count is never used for anything.
        const sf_count_t got = sf_readf_float(file, block.data(), kBlockFrames);
        if (got <= 0) break;
        const float *p = block.data();
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) {
                const float v = p[c];
                // NaN and infinities are no sound: they count as full scale for the peak and
                // as silence for everything else.
                if (!std::isfinite(v)) {
                    peak = std::max(peak, 1.0f);
                    continue;
                }
                peak = std::max(peak, std::fabs(v));
                sum += v;
            }
            p += channels;
            acc += sum;
            if (++inRun == step) {
                if (sound->mono.size() < keep) sound->mono.push_back(acc * scale);
                acc = 0.0f;
                inRun = 0;
            }
        }
        if (meter) meter->add(block.data(), size_t(got));
        total += got;
    }
    sound->frames = total;
    sound->peak = peak;
    if (meter) {
        // A sound shorter than the 400 ms gating block is measured as if silence followed it,
        // so one-shots get a loudness too.
        const int64_t block400 = info.samplerate * 4 / 10;
        if (total > 0 && total < block400) {
            std::vector<float> silence(size_t(block400 - total) * size_t(channels), 0.0f);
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
};

// The centre and spread of every measure over a varied set of generated sounds (tones of
// five waveforms from 50 Hz to 2 kHz, filtered noises and pitch sweeps, each short, medium
// and long; bench/analysis-calibrate.sh makes the set and prints them), so that each measure
// is standardised before its part is weighed.
struct Scale {
    float centre, spread;
};
constexpr std::array<Scale, kTimbreDimensions> kScales = {{
    // envelope: MFCC 1-12
    {0.74f, 5.77f}, {-0.39f, 2.44f}, {0.15f, 1.59f}, {0.01f, 1.51f}, {0.18f, 1.32f}, {0.01f, 1.61f},
    {-0.04f, 1.35f}, {0.12f, 1.75f}, {-0.04f, 1.36f}, {-0.32f, 1.46f}, {0.02f, 1.45f}, {0.27f, 1.73f},
    // motion: spread of MFCC 1-6, attack minus body of MFCC 1-6
    {0.38f, 0.55f}, {0.27f, 0.39f}, {0.18f, 0.26f}, {0.14f, 0.15f}, {0.11f, 0.13f}, {0.11f, 0.12f},
    {-0.36f, 1.36f}, {0.15f, 0.67f}, {0.01f, 0.56f}, {-0.04f, 0.36f}, {-0.03f, 0.20f}, {0.01f, 0.21f},
    // shape: log10 seconds of attack, decay, length, temporal centroid
    {-1.15f, 0.74f}, {-0.61f, 0.52f}, {-0.31f, 0.51f}, {-0.85f, 0.63f},
    // brightness: log2 Hz of the centroid, its spread in octaves, log2 Hz of the roll-off
    {9.34f, 1.96f}, {0.07f, 0.12f}, {9.71f, 2.03f},
    // noise: flatness, log10 zero-crossing rate, flux
    {0.037f, 0.089f}, {-1.32f, 0.64f}, {0.0215f, 0.0395f},
}};
// The parts: first value, count.
constexpr std::array<std::pair<int, int>, 5> kParts = {{{0, 12}, {12, 12}, {24, 4}, {28, 3}, {31, 3}}};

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
    for (size_t i = 0; i < count; ++i) spectrum.analyse(mono, (first + i) * hop, &frames[i]);
    double peakRms = 0.0;
    size_t peakAt = 0;
    for (size_t i = 0; i < count; ++i)
        if (frames[i].rms > peakRms) {
            peakRms = frames[i].rms;
            peakAt = i;
        }
    const double frameFloor = peakRms * std::pow(10.0, kFloorDb / 20.0);

    // Weighted means: each frame counts by its amplitude, frames under the floor not at all.
    std::array<double, kMfcc> mean{}, meanSq{};
    std::array<double, kMfcc> attack{}, body{};
    double wSum = 0.0, attackW = 0.0, bodyW = 0.0;
    double logCentroid = 0.0, logCentroidSq = 0.0, logRolloff = 0.0, flatness = 0.0, zcr = 0.0, flux = 0.0;
    double fluxW = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const Frame &f = frames[i];
        if (f.rms < frameFloor) continue;
        const double w = f.rms;
        wSum += w;
        for (int k = 0; k < kMfcc; ++k) {
            mean[size_t(k)] += w * f.mfcc[size_t(k)];
            meanSq[size_t(k)] += w * double(f.mfcc[size_t(k)]) * f.mfcc[size_t(k)];
        }
        const bool inAttack = i < size_t(kAttackFrames);
        for (int k = 0; k < kMfcc; ++k) (inAttack ? attack : body)[size_t(k)] += w * f.mfcc[size_t(k)];
        (inAttack ? attackW : bodyW) += w;
        const double lc = std::log2(std::max(f.centroid, 20.0));
        logCentroid += w * lc;
        logCentroidSq += w * lc * lc;
        logRolloff += w * std::log2(std::max(f.rolloff, 20.0));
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
    for (int k = 1; k <= 12; ++k) v[size_t(k - 1)] = mean[size_t(k)] / wSum;
    for (int k = 1; k <= 6; ++k) {
        const double m = mean[size_t(k)] / wSum;
        v[size_t(11 + k)] = std::sqrt(std::max(0.0, meanSq[size_t(k)] / wSum - m * m));
        const double a = attackW > 0.0 ? attack[size_t(k)] / attackW : m;
        const double b = bodyW > 0.0 ? body[size_t(k)] / bodyW : a;
        v[size_t(17 + k)] = a - b;
    }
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
    v[24] = std::log10((double(peakAt) + 0.5) * hopSeconds + 0.001);
    v[25] = std::log10(double(decayEnd - peakAt) * hopSeconds + 0.001);
    v[26] = std::log10(double(last) * hopSeconds + 0.01);
    v[27] = std::log10((tcW > 0.0 ? tc / tcW : 0.0) + 0.001);
    const double lcMean = logCentroid / wSum;
    v[28] = lcMean;
    v[29] = std::sqrt(std::max(0.0, logCentroidSq / wSum - lcMean * lcMean));
    v[30] = logRolloff / wSum;
    v[31] = flatness / wSum;
    v[32] = zcr / wSum;
    v[33] = fluxW > 0.0 ? flux / fluxW : 0.0;
    return true;
}

void timbreOf(const std::vector<float> &mono, double rate, SoundDescription *out) {
    TimbreMeasures v;
    if (!measuresOf(mono, rate, &v)) {
        out->silent = true;
        return;
    }
    for (const auto &[start, n] : kParts) {
        const double weight = 1.0 / std::sqrt(double(n));
        for (int i = start; i < start + n; ++i) {
            const Scale s = kScales[size_t(i)];
            const double z = (v[size_t(i)] - s.centre) / s.spread;
            // A value far outside what sounds give is held at the edge, so one odd
            // measure cannot outweigh the rest of the vector.
            out->timbre[size_t(i)] = float(std::clamp(z, -6.0, 6.0) * weight);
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
