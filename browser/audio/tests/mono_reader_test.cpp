// The mono mix that the analysis and the tempo detector read files through: the average of
// the channels and of runs of frames, broken samples counted as silence in the mix and as
// full scale in the peak, and which part of a long file is heard.
#include "MonoReader.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// Writes interleaved frames in the given libsndfile format.
std::string writeFrames(const std::string &name, int format, int rate, int channels, const std::vector<float> &x) {
    const std::string path = ::testing::TempDir() + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return path;
    // Floats are written as they are, out-of-range and broken values included.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    EXPECT_EQ(sf_writef_float(f, x.data(), sf_count_t(x.size()) / channels), sf_count_t(x.size()) / channels);
    sf_close(f);
    return path;
}

// What libsndfile itself reads from the file as floats.
std::vector<float> libraryFloats(const std::string &path, int *channels) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> x(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    *channels = info.channels;
    return x;
}

// A stereo test signal: two unrelated tones, with quiet, loud and odd-valued samples.
std::vector<float> stereo(int rate, double seconds) {
    std::vector<float> x(size_t(rate * seconds) * 2);
    for (size_t i = 0; i < x.size() / 2; ++i) {
        x[2 * i] = float(0.7 * std::sin(0.013 * double(i)) + 1e-4 * double(i % 7));
        x[2 * i + 1] = float(-0.4 * std::sin(0.0021 * double(i) + 1.0));
    }
    return x;
}

}  // namespace

// The mix at each step and channel count is the plain average of what the library reads, for
// 16-bit files (read as stored and scaled here) as for float files, and the rate is the file's
// over the step the options choose.
TEST(MonoReader, MixesTheChannelsAndRunsOfFrames) {
    struct Case {
        const char *name;
        int format, rate;
        double target;
        bool atLeast;
        int step;
    } cases[] = {
        {"pcm16-step1.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 22050.0, true, 1},
        {"pcm16-step2.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 22050.0, true, 2},
        {"pcm16-nearest.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 40000, 11025.0, false, 4},  // 3.6 rounds up
        {"pcm16-atleast.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 40000, 11025.0, true, 3},   // stays above
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 11025.0, false, 4},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 22050.0, true, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFrames(c.name, c.format, c.rate, 2, stereo(c.rate, 0.5));
        int channels = 0;
        const std::vector<float> read = libraryFloats(path, &channels);
        ASSERT_EQ(channels, 2);
        srk::MonoReadOptions options;
        options.rate = c.target;
        options.atLeastRate = c.atLeast;
        options.wholeFile = true;
        srk::MonoSound mono;
        std::string error;
        ASSERT_TRUE(srk::readMono(path, options, &mono, &error)) << error;
        EXPECT_EQ(mono.channels, 2);
        EXPECT_EQ(mono.fileRate, c.rate);
        EXPECT_DOUBLE_EQ(mono.rate, double(c.rate) / c.step);
        EXPECT_EQ(mono.frames, int64_t(read.size() / 2));
        ASSERT_EQ(mono.samples.size(), read.size() / 2 / size_t(c.step));
        float peak = 0.0f;
        for (float v : read) peak = std::max(peak, std::fabs(v));
        EXPECT_EQ(mono.peak, peak);
        for (size_t i = 0; i < mono.samples.size(); ++i) {
            double sum = 0.0;
            for (size_t k = 0; k < size_t(c.step); ++k) {
                const size_t frame = i * size_t(c.step) + k;
                sum += double(read[2 * frame]) + double(read[2 * frame + 1]);
            }
            ASSERT_NEAR(mono.samples[i], sum / (2.0 * c.step), 1e-6) << "sample " << i;
        }
    }
}

// A NaN or an infinity in one channel silences that channel only at that frame, and counts as
// full scale for the peak.
TEST(MonoReader, BrokenSamplesAreSilenceInTheMixAndFullScaleInThePeak) {
    std::vector<float> x(2000, 0.25f);
    for (size_t i = 1; i < x.size(); i += 2) x[i] = -0.125f;
    x[100 * 2] = std::numeric_limits<float>::quiet_NaN();
    x[300 * 2 + 1] = std::numeric_limits<float>::infinity();
    const std::string path = writeFrames("broken.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 2, x);
    srk::MonoReadOptions options;
    options.rate = 8000.0;
    srk::MonoSound mono;
    ASSERT_TRUE(srk::readMono(path, options, &mono));
    ASSERT_EQ(mono.samples.size(), 1000u);
    EXPECT_FLOAT_EQ(mono.samples[99], (0.25f - 0.125f) / 2.0f);
    EXPECT_FLOAT_EQ(mono.samples[100], -0.125f / 2.0f);
    EXPECT_FLOAT_EQ(mono.samples[300], 0.25f / 2.0f);
    EXPECT_EQ(mono.peak, 1.0f);
}

// A float file may hold finite values near the float's limit: channels and runs of them add up
// to no infinity in the mix, and the peak is the largest value.
TEST(MonoReader, HugeFiniteSamplesMixToFiniteValues) {
    std::vector<float> x(4 * 400, 3.0e38f);
    for (size_t i = 1; i < x.size(); i += 4) x[i] = -3.0e38f;
    const std::string path = writeFrames("huge.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 4, x);
    srk::MonoReadOptions options;
    options.rate = 2000.0;  // runs of four frames of four channels each
    srk::MonoSound mono;
    ASSERT_TRUE(srk::readMono(path, options, &mono));
    ASSERT_EQ(mono.samples.size(), 100u);
    for (float v : mono.samples) EXPECT_TRUE(std::isfinite(v) && v > 0.0f) << v;
    EXPECT_EQ(mono.peak, 3.0e38f);
}

// Which part is kept: the start of a file read whole (its peak and blocks still cover all of
// it), or only the middle of a long file, whose declared length stays the file's length.
TEST(MonoReader, KeepsTheStartOrOnlyReadsTheMiddle) {
    constexpr int kRate = 8000;
    std::vector<float> ramp(size_t(3 * kRate));
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / float(ramp.size());  // peak near the end
    const std::string path = writeFrames("ramp.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, ramp);
    struct Case {
        const char *name;
        bool middle, whole;
        float first;    // the first value kept
        float peak;     // the loudest value read
        size_t blocked; // frames handed to `blocks`
    } cases[] = {
        {"whole file, start kept", false, true, ramp[0], ramp.back(), ramp.size()},
        {"start only", false, false, ramp[0], ramp[kRate - 1], size_t(kRate)},
        {"middle only", true, false, ramp[kRate], ramp[2 * kRate - 1], size_t(kRate)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        srk::MonoReadOptions options;
        options.rate = kRate;
        options.keepSeconds = 1.0;
        options.middle = c.middle;
        options.wholeFile = c.whole;
        size_t blocked = 0;
        options.blocks = [&](const float *, size_t count) { blocked += count; };
        srk::MonoSound mono;
        ASSERT_TRUE(srk::readMono(path, options, &mono));
        ASSERT_EQ(mono.samples.size(), size_t(kRate));
        EXPECT_EQ(mono.samples.front(), c.first);
        EXPECT_EQ(mono.peak, c.peak);
        EXPECT_EQ(blocked, c.blocked);
        EXPECT_EQ(mono.frames, c.whole || c.middle ? int64_t(ramp.size()) : int64_t(kRate));
    }
}

TEST(MonoReader, RefusesWhatIsNoAudioFile) {
    const std::string text = ::testing::TempDir() + "/mono-reader.txt";
    FILE *f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a sound\n", f);
    std::fclose(f);
    const std::atomic<bool> cancelled{true};
    const std::string wav = writeFrames("cancel.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, std::vector<float>(800, 0.5f));
    struct Case {
        std::string path;
        const std::atomic<bool> *cancel;
        const char *error;
    } cases[] = {
        {text, nullptr, "not an audio file that can be read"},
        {::testing::TempDir(), nullptr, "not a regular file"},
        {::testing::TempDir() + "/no-such-file.wav", nullptr, "No such file or directory"},
        {wav, &cancelled, "cancelled"},
    };
    for (const Case &c : cases) {
        srk::MonoSound mono;
        std::string error;
        EXPECT_FALSE(srk::readMono(c.path, srk::MonoReadOptions{}, &mono, &error, c.cancel)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}
