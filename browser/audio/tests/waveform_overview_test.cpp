// The waveform overview against a plain computation over what libsndfile decodes: every
// width from one column to a million, every channel count from one to 1024, per-channel
// lanes, clipped runs, and compressed streams that are cut short.
#include "AudioFileHandle.h"
#include "WaveformOverview.h"
#include "player_fixtures.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace srk::playertest;

namespace {

bool writeFloats(const std::string &path, int format, int rate, int channels, const std::vector<float> &samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    sf_close(f);
    return ok;
}

// Everything libsndfile decodes from the start, as numbers from -1 to 1, read until the
// decoder stops (a cut-off stream gives what it can).
std::vector<float> decode(const std::string &path, int *channels) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    *channels = info.channels;
    std::vector<float> all, block(size_t(4096) * size_t(info.channels));
    sf_count_t got;
    while ((got = sf_readf_float(f, block.data(), 4096)) > 0)
        all.insert(all.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(f);
    return all;
}

// The overview the plain way: each column over its frames (at least the one at its start),
// over the channels [from, to).
WaveformColumn direct(const std::vector<float> &s, int channels, int64_t columns, int64_t c, int from, int to) {
    const int64_t frames = int64_t(s.size()) / channels;
    const int64_t a = c * frames / columns;
    const int64_t b = std::max((c + 1) * frames / columns, a + 1);
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (int64_t f = a; f < b; ++f)
        for (int ch = from; ch < to; ++ch) {
            lo = std::min(lo, s[size_t(f * channels + ch)]);
            hi = std::max(hi, s[size_t(f * channels + ch)]);
        }
    return {std::clamp(lo, -1.0f, 1.0f), std::clamp(hi, -1.0f, 1.0f)};
}

// Channels that differ from one another, so that a column that mixes up channels shows.
std::vector<float> signal(int64_t frames, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    std::vector<float> s(size_t(frames) * size_t(channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int ch = 0; ch < channels; ++ch)
            s[size_t(f * channels + ch)] = (ch % 3 == 2) ? 0.0f : noise(rng) * (1.0f - 0.5f * float(ch % 5) / 5.0f);
    return s;
}

// Compares an overview with the plain computation, the whole and each lane; stops after a
// few differences.
void expectMatches(const WaveformOverview &o, const std::vector<float> &s, int channels, int64_t width) {
    ASSERT_EQ(o.columns.size(), size_t(width));
    const size_t lanes = channels <= int(WaveformOverview::kMaxLanes) ? size_t(channels) : 1;
    ASSERT_EQ(o.lanes.size(), lanes);
    int bad = 0;
    for (int64_t c = 0; c < width && bad < 5; ++c) {
        const WaveformColumn want = direct(s, channels, width, c, 0, channels);
        const WaveformColumn &got = o.columns[size_t(c)];
        if (std::fabs(got.min - want.min) > 1e-6f || std::fabs(got.max - want.max) > 1e-6f) {
            ADD_FAILURE() << "column " << c << ": " << got.min << " " << got.max << ", expected " << want.min << " "
                          << want.max;
            ++bad;
        }
        for (size_t lane = 0; lane < lanes && bad < 5; ++lane) {
            const int from = lanes == 1 ? 0 : int(lane), to = lanes == 1 ? channels : int(lane) + 1;
            const WaveformColumn wl = direct(s, channels, width, c, from, to);
            const WaveformColumn &gl = o.lanes[lane][size_t(c)];
            if (std::fabs(gl.min - wl.min) > 1e-6f || std::fabs(gl.max - wl.max) > 1e-6f) {
                ADD_FAILURE() << "lane " << lane << " column " << c << ": " << gl.min << " " << gl.max
                              << ", expected " << wl.min << " " << wl.max;
                ++bad;
            }
        }
    }
}

bool haveTool(const char *name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

// More columns than frames used to read the whole file into the ~1 MiB block buffer; a
// file of many channels overran it at any width. Run under AddressSanitizer by the test
// command, so that a write past a buffer fails here.
TEST(WaveformOverview, EveryWidthAndChannelCountStaysInsideItsBuffers) {
    ScratchDir dir;
    struct Case {
        const char *name;
        int format;
        int channels;
        int64_t frames;
        std::vector<int64_t> widths;
    };
    const Case cases[] = {
        {"ten-seconds-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 441000, {1, 800, 1000000}},
        {"1024-channels.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1024, 300, {1, 299, 300, 301, 1000000}},
        {"one-frame.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, {1, 1000000}},
        {"three-channels-24.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 3, 5000, {7, 70000}},
        {"eight-channels.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8, 70000, {100, 1000}},
        {"nine-channels-double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 9, 1000, {4000}},
        {"mono-u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 3000, {64, 5000}},
        {"stereo-flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 9000, {50, 20000}},
    };
    uint32_t seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(writeFloats(path, c.format, 44100, c.channels, signal(c.frames, c.channels, seed++)));
        int channels = 0;
        const std::vector<float> decoded = decode(path, &channels);
        ASSERT_EQ(int64_t(decoded.size()), c.frames * c.channels);
        for (const int64_t width : c.widths) {
            SCOPED_TRACE(width);
            WaveformOverview o;
            std::string error;
            ASSERT_TRUE(WaveformOverview::compute(path, uint32_t(width), &o, &error)) << error;
            EXPECT_EQ(o.frames, c.frames);
            EXPECT_EQ(o.channels, uint32_t(c.channels));
            expectMatches(o, decoded, channels, width);
        }
    }
    // Widths beyond the widest overview are refused before anything is allocated.
    WaveformOverview o;
    std::string error;
    for (const uint32_t width : {0u, WaveformOverview::kMaxColumns + 1, 0xFFFFFFFFu}) {
        EXPECT_FALSE(WaveformOverview::compute(dir.file("one-frame.wav"), width, &o, &error)) << width;
        EXPECT_FALSE(error.empty());
    }
}

// A silent channel stays silent in its lane; the peak is the file's, whatever its level;
// clipping is a run of samples at full scale, not a single sample that reaches it.
TEST(WaveformOverview, LanesPeakAndClippedRuns) {
    ScratchDir dir;
    {
        const std::string path = dir.file("left-only.wav");
        std::vector<float> s(2 * 4410);
        for (size_t f = 0; f < 4410; ++f) s[2 * f] = 0.0316f * float(std::sin(double(f) * 0.2));
        ASSERT_TRUE(writeFloats(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, s));
        WaveformOverview o;
        ASSERT_TRUE(WaveformOverview::compute(path, 40, &o));
        ASSERT_EQ(o.lanes.size(), 2u);
        for (const WaveformColumn &c : o.lanes[1]) EXPECT_TRUE(c.min == 0.0f && c.max == 0.0f);
        for (const WaveformColumn &c : o.lanes[0]) EXPECT_GT(c.max - c.min, 0.05f);
        EXPECT_NEAR(o.peak, 0.0316f, 0.0005f);
    }
    struct Clip {
        const char *name;
        int format;
        float level;   // the value of the run
        int runAt;     // first frame of the run (of 1000 frames, 10 columns of 100)
        int runLength;
        int clippedColumns[3];  // the columns marked, -1 for none
    };
    const Clip clips[] = {
        {"two-at-full-scale.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f, 150, 2, {-1, -1, -1}},
        {"three-at-full-scale.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f, 150, 3, {1, -1, -1}},
        {"negative-run.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1.0f, 420, 5, {4, -1, -1}},
        // A run across a column edge marks the columns from its third sample on.
        {"across-columns.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0f, 298, 102, {3, -1, -1}},
        {"long-run.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0f, 610, 250, {6, 7, 8}},
        {"float-over.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.5f, 905, 4, {9, -1, -1}},
        {"just-below.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.99f, 150, 50, {-1, -1, -1}},
    };
    for (const Clip &c : clips) {
        SCOPED_TRACE(c.name);
        std::vector<float> s(1000 * 2);
        for (size_t f = 0; f < 1000; ++f) s[2 * f] = s[2 * f + 1] = 0.5f * float(std::sin(double(f) * 0.05));
        for (int f = c.runAt; f < c.runAt + c.runLength; ++f) s[size_t(2 * f + 1)] = c.level;
        const std::string path = dir.file(c.name);
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = c.format;
        SNDFILE *w = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(w, nullptr);
        sf_command(w, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_command(w, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        ASSERT_EQ(sf_writef_float(w, s.data(), 1000), 1000);
        sf_close(w);
        WaveformOverview o;
        ASSERT_TRUE(WaveformOverview::compute(path, 10, &o));
        for (int col = 0; col < 10; ++col) {
            const bool want = std::find(std::begin(c.clippedColumns), std::end(c.clippedColumns), col) !=
                              std::end(c.clippedColumns);
            EXPECT_EQ(o.lanes[1][size_t(col)].clipped, want) << "column " << col;
            EXPECT_FALSE(o.lanes[0][size_t(col)].clipped) << "column " << col;
            EXPECT_EQ(o.columns[size_t(col)].clipped, want) << "column " << col;
        }
    }
}

// A cut-off Ogg stream has no length libsndfile can tell (it says SF_COUNT_MAX), a cut-off
// FLAC declares more frames than it holds, and FLAC written to a pipe declares none: each
// shows and plays the frames that can be decoded, and nothing is computed with the
// declared count.
TEST(WaveformOverview, CutShortStreamsShowAndPlayWhatCanBeDecoded) {
    if (!haveTool("sox") || !haveTool("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg make the streams";
    ScratchDir dir;
    struct Stream {
        const char *name;
        const char *make;  // a shell command writing $OUT
        double keep;       // the part of the file's bytes kept
    };
    const Stream streams[] = {
        {"cut.flac", "sox -n -r 44100 -c 2 \"$OUT\" synth 4 sine 440 sine 660", 0.5},
        {"cut.ogg", "sox -n -r 44100 -c 2 \"$OUT\" synth 20 sine 440 sine 660", 0.5},
        {"piped.flac",
         "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=4 -ac 2 -f flac - > \"$OUT\"", 1.0},
        {"piped-cut.flac",
         "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=4 -ac 2 -f flac - > \"$OUT\"", 0.6},
    };
    for (const Stream &st : streams) {
        SCOPED_TRACE(st.name);
        const std::string path = dir.file(st.name);
        const std::string cmd = "OUT='" + path + "'; " + st.make;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const auto size = std::filesystem::file_size(path);
        std::filesystem::resize_file(path, uintmax_t(double(size) * st.keep));

        int channels = 0;
        const std::vector<float> decoded = decode(path, &channels);
        ASSERT_EQ(channels, 2);
        const int64_t readable = int64_t(decoded.size()) / 2;
        ASSERT_GT(readable, 44100);

        std::unique_ptr<AudioFileHandle> h;
        ASSERT_EQ(AudioFileHandle::Open(path, &h), kSrkNoErr);
        EXPECT_EQ(h->AudioDataByteCount(), readable * 8);
        // The last frame that can be decoded is read whole.
        std::vector<float> last(2);
        uint32_t bytes = 8;
        ASSERT_EQ(h->ReadBytes((readable - 1) * 8, &bytes, last.data()), kSrkNoErr);
        EXPECT_EQ(bytes, 8u);
        EXPECT_FLOAT_EQ(last[0], decoded[decoded.size() - 2]);

        WaveformOverview o;
        std::string error;
        ASSERT_TRUE(WaveformOverview::compute(path, 200, &o, &error)) << error;
        EXPECT_EQ(o.frames, readable);
        expectMatches(o, decoded, 2, 200);

        ManualRig rig(44100, 2);
        ASSERT_EQ(rig.open(path), kSrkNoErr);
        const std::vector<float> out = rig.pullToEnd(size_t(readable) + 44100);
        EXPECT_EQ(rig.endOfFile.load(), 1);
        EXPECT_NEAR(double(soundingFrames(out, 2, 0.01f)), double(readable), 200.0);
    }
}
