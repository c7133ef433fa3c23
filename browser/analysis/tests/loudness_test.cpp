// Our loudness meter against libebur128 on signals of the kinds a sample library holds:
// tones, noise, a hit shorter than a gating block, long quiet gaps (the relative gate), rates
// from 8 kHz to 96 kHz and one to six channels.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <random>
#include <vector>

#include "LoudnessMeter.h"

using srk::analysis::LoudnessMeter;

namespace {

struct Signal {
    const char *name;
    int rate, channels;
    double seconds;
    // Interleaved sample of channel c at frame i.
    double (*sample)(int64_t i, int c, int rate);
};

double noiseAt(int64_t i, int c) {
    // A cheap repeatable noise: a hash of the frame and channel.
    uint64_t x = uint64_t(i) * 6364136223846793005ULL + uint64_t(c) * 1442695040888963407ULL;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return double(x & 0xffff) / 32768.0 - 1.0;
}

const Signal kSignals[] = {
    {"stereo 1 kHz", 48000, 2, 5.0, [](int64_t i, int, int r) { return 0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / r); }},
    {"mono 100 Hz at 44.1k", 44100, 1, 4.0, [](int64_t i, int, int r) { return 0.3 * std::sin(2 * M_PI * 100.0 * double(i) / r); }},
    {"noise 96k", 96000, 2, 3.5, [](int64_t i, int c, int) { return 0.2 * noiseAt(i, c); }},
    {"hit 0.25 s", 44100, 2, 0.25,
     [](int64_t i, int c, int r) { return noiseAt(i, c) * std::exp(-double(i) / r * 20.0); }},
    {"quiet gaps", 22050, 1, 12.0,
     [](int64_t i, int, int r) {
         const double t = double(i) / r;
         const double level = std::fmod(t, 4.0) < 1.0 ? 0.8 : 0.01;  // loud second, three quiet
         return level * std::sin(2 * M_PI * 440.0 * t);
     }},
    {"5.1 at 8 kHz", 8000, 6, 3.0, [](int64_t i, int c, int r) { return (0.1 + 0.1 * c) * std::sin(2 * M_PI * 300.0 * double(i) / r); }},
};

}  // namespace

TEST(LoudnessMeter, AgreesWithLibebur128) {
    for (const Signal &s : kSignals) {
        const int64_t frames = int64_t(s.seconds * s.rate);
        std::vector<float> x(size_t(frames) * size_t(s.channels));
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < s.channels; ++c) x[size_t(i) * size_t(s.channels) + size_t(c)] = float(s.sample(i, c, s.rate));
        // Both meters get the frames in the same uneven pieces, as files are read.
        LoudnessMeter ours(s.channels, s.rate);
        ebur128_state *ref = ebur128_init(unsigned(s.channels), unsigned(s.rate), EBUR128_MODE_I | EBUR128_MODE_S);
        ASSERT_NE(ref, nullptr);
        double refMaxShort = -HUGE_VAL;
        const int64_t step = s.rate / 10;
        for (int64_t at = 0; at < frames;) {
            const int64_t n = std::min<int64_t>(step, frames - at);
            const float *p = x.data() + size_t(at) * size_t(s.channels);
            ours.add(p, size_t(n));
            ebur128_add_frames_float(ref, p, size_t(n));
            at += n;
            double st;
            if (ebur128_loudness_shortterm(ref, &st) == EBUR128_SUCCESS && std::isfinite(st)) refMaxShort = std::max(refMaxShort, st);
        }
        double refIntegrated = -HUGE_VAL;
        ebur128_loudness_global(ref, &refIntegrated);
        ebur128_destroy(&ref);
        if (std::isfinite(refIntegrated))
            EXPECT_NEAR(ours.integrated(), refIntegrated, 0.05) << s.name;
        else
            EXPECT_FALSE(std::isfinite(ours.integrated())) << s.name;
        EXPECT_NEAR(ours.maxShortTerm(), refMaxShort, 0.1) << s.name;
    }
}

TEST(LoudnessMeter, SilenceAndBadSamplesMeasureNothing) {
    LoudnessMeter meter(2, 44100);
    std::vector<float> frames(44100 * 2, 0.0f);
    for (size_t i = 0; i < frames.size(); i += 7) frames[i] = i % 2 ? NAN : INFINITY;
    meter.add(frames.data(), 44100);
    EXPECT_FALSE(std::isfinite(meter.integrated()));
    EXPECT_FALSE(std::isfinite(meter.maxShortTerm()));
}
