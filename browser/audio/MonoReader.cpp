#include "MonoReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "FileAccess.h"

namespace srk {
namespace {

constexpr sf_count_t kBlockFrames = 8192;

// A float file may hold any finite value: each sample is held to this in the mix, so that
// values near the float's limit cannot add up to an infinity across channels or a run.
// Nothing a recording holds comes near it.
constexpr float kMixLimit = 1.0e6f;

// The mix being made: channels averaged, then runs of `step` frames.
struct Mixer {
    std::vector<float> *out = nullptr;
    size_t keep = 0;  // samples of the mix kept at most
    int step = 1;
    float scale = 1.0f;
    double acc = 0.0;
    int inRun = 0;
    float peak = 0.0f;
    std::vector<float> made;  // a block's share of the mix

    // kChannels and kStep 0: known only at run time. The state lives in registers for the
    // block, and the block's mix is appended at once: a sample costs a few instructions.
    template <int kChannels, int kStep>
    void add(const float *p, size_t frames, int channels) {
        const int n = kChannels ? kChannels : channels;
        const int st = kStep ? kStep : step;
        made.resize(frames / size_t(st) + 1);
        float *o = made.data();
        size_t count = 0;
        double a = acc;
        int run = inRun;
        float top = peak;
        for (size_t f = 0; f < frames; ++f, p += n) {
            float sum = 0.0f;
            for (int c = 0; c < n; ++c) {
                const float v = p[c];
                // NaN and infinities are no sound: full scale for the peak, silence in the mix.
                if (!std::isfinite(v)) {
                    top = std::max(top, 1.0f);
                    continue;
                }
                top = std::max(top, std::fabs(v));
                sum += std::clamp(v, -kMixLimit, kMixLimit);
            }
            a += sum;
            if (++run == st) {
                o[count++] = float(a) * scale;
                a = 0.0;
                run = 0;
            }
        }
        acc = a;
        inRun = run;
        peak = top;
        const size_t room = keep > out->size() ? keep - out->size() : 0;
        out->insert(out->end(), o, o + std::min(count, room));
    }

    void add(const float *p, size_t frames, int channels) {
        if (channels == 1 && step == 2) add<1, 2>(p, frames, channels);
        else if (channels == 2 && step == 2) add<2, 2>(p, frames, channels);
        else if (channels == 1) add<1, 0>(p, frames, channels);
        else if (channels == 2) add<2, 0>(p, frames, channels);
        else add<0, 0>(p, frames, channels);
    }
};

}  // namespace

bool readMono(const std::string &path, const MonoReadOptions &options, MonoSound *out, std::string *error,
              const std::atomic<bool> *cancel) {
    *out = MonoSound{};
    RegularFile regular;
    if (!openRegularFile(path, &regular)) {
        if (error) *error = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    SF_INFO info{};
    SNDFILE *file = openSoundFile(regular, &info);
    if (!file) {
        if (error) *error = "not an audio file that can be read";
        return false;
    }
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> guard(file, &sf_close);
    // A channel count, rate or length no real file has is refused before anything is sized
    // by it.
    if (info.channels <= 0 || info.channels > 1024 || info.samplerate <= 0 || info.samplerate > 1536000 ||
        info.frames < 0) {
        if (error) *error = "not an audio file that can be read";
        return false;
    }
    const int channels = info.channels;
    const double ratio = double(info.samplerate) / std::max(1.0, options.rate);
    const int step = std::max(1, options.atLeastRate ? int(ratio) : int(std::lround(ratio)));
    out->channels = channels;
    out->fileRate = info.samplerate;
    out->rate = double(info.samplerate) / step;

    // A cut-off Ogg or FLAC reports SF_COUNT_MAX frames: its length is what can be read, and
    // nothing is sized or sought by the count it declares.
    const bool knownLength = info.frames > 0 && info.frames != SF_COUNT_MAX;
    sf_count_t toRead = SF_COUNT_MAX;
    bool middle = false;
    Mixer mix;
    mix.out = &out->samples;
    mix.step = step;
    mix.scale = 1.0f / float(channels * step);
    if (options.wholeFile) {
        mix.keep = size_t(std::max(0.0, options.keepSeconds) * out->rate);
    } else {
        const sf_count_t maxFrames = sf_count_t(std::max(0.0, options.keepSeconds) * info.samplerate);
        toRead = knownLength ? std::min(info.frames, maxFrames) : maxFrames;
        middle = options.middle && knownLength && info.frames > maxFrames &&
                 sf_seek(file, (info.frames - maxFrames) / 2, SEEK_SET) >= 0;
        mix.keep = size_t(toRead / step + 1);
    }
    if (knownLength) out->samples.reserve(std::min(mix.keep, size_t(std::min(info.frames, toRead) / step + 1)));

    // 16-bit files are read as they are stored and scaled here, exactly as the library would
    // (a 16-bit value over 32768 is exact in a float), at a fraction of its cost.
    const bool shorts = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    std::vector<short> raw(shorts ? size_t(kBlockFrames) * size_t(channels) : 0);
    std::vector<float> block(size_t(kBlockFrames) * size_t(channels));
    int64_t total = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            if (error) *error = "cancelled";
            return false;
        }
        const sf_count_t want = std::min<sf_count_t>(kBlockFrames, toRead - total);
        if (want <= 0) break;
        sf_count_t got;
        if (shorts) {
            got = sf_readf_short(file, raw.data(), want);
            const size_t values = got > 0 ? size_t(got) * size_t(channels) : 0;
            // In runs of eight, which the compiler turns into a few vector instructions.
            size_t i = 0;
            for (; i + 8 <= values; i += 8)
                for (size_t k = 0; k < 8; ++k) block[i + k] = float(raw[i + k]) * (1.0f / 32768.0f);
            for (; i < values; ++i) block[i] = float(raw[i]) * (1.0f / 32768.0f);
        } else {
            got = sf_readf_float(file, block.data(), want);
        }
        if (got <= 0) break;
        mix.add(block.data(), size_t(got), channels);
        if (options.blocks) options.blocks(block.data(), size_t(got));
        total += got;
    }
    out->frames = middle ? info.frames : total;
    out->peak = mix.peak;
    return true;
}

}  // namespace srk
