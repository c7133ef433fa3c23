// File facts, playability, playback and the rate rewrite on hostile files: named pipes in
// place of audio files or of the resource-fork files beside them, a header that sends the
// decoder into an endless loop, and paths far longer than the kernel takes in one piece. Each operation that could block runs under a time limit.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>

#include "AudioFileReaderThread.h"
#include "AudioKit.h"
#include "HostileFiles.h"
#include "player_fixtures.h"

using namespace srk::playertest;
using srk::hostile::finishesWithin;
using srk::hostile::HostileDir;

namespace {

struct Facts {
    double sr = -1;
    uint32_t channels = 99, bits = 99, format = 99;
    int64_t dataSize = -1;
    bool operator==(const Facts &) const = default;
};

Facts factsOf(const std::string &path) {
    Facts f;
    AudioKit::getAudioFileInfo(path, &f.sr, &f.channels, &f.bits, &f.format, &f.dataSize);
    return f;
}

void writeJunk(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "w");
    for (int i = 0; i < 400; ++i) std::fputs("not a sound at all ", f);
    std::fclose(f);
}

// An SD2 file as libsndfile writes it: the samples in `path`, the header in "._NAME" beside it.
void writeSd2(const std::string &folder, const std::string &name) {
    writeSamples(folder + "/" + name + ".sd2", SF_FORMAT_SD2 | SF_FORMAT_PCM_16, 22050, 1, tone(440, 22050, 1, 2000, 0.5));
    std::filesystem::rename(folder + "/" + name + ".sd2", folder + "/" + name);
    std::filesystem::rename(folder + "/._" + name + ".sd2", folder + "/._" + name);
}

// Everything that reads a file: facts, the content test, the player. None may block.
bool readsNothingAndEnds(const std::string &path) {
    const Facts f = factsOf(path);
    const bool zero = f.sr == 0.0 && f.channels == 0 && f.bits == 0;
    AudioFilePlayID player = nullptr;
    testing::internal::CaptureStdout();
    const SrkStatus status = NewAudioFilePlayID(path.c_str(), &player);
    testing::internal::GetCapturedStdout();
    if (player) DisposeAudioFilePlayID(player);
    return zero && status != kSrkNoErr;
}

}  // namespace

TEST(HostileFiles, PipesAreNeverOpenedAsAudioOrAsResourceForks) {
    HostileDir dir;
    const std::string d = dir.path();
    struct Case {
        const char *what;
        std::string path;   // the file every operation is asked about
        std::function<void()> make;
    };
    const Case cases[] = {
        {"pipe named like audio", d + "/x.wav", [&] { ::mkfifo((d + "/x.wav").c_str(), 0644); }},
        {"pipe without extension", d + "/take1", [&] { ::mkfifo((d + "/take1").c_str(), 0644); }},
        {"pipe as ._NAME beside junk", d + "/junk1", [&] {
             writeJunk(d + "/junk1");
             ::mkfifo((d + "/._junk1").c_str(), 0644);
         }},
        {"pipe as .AppleDouble/NAME beside junk", d + "/junk2", [&] {
             writeJunk(d + "/junk2");
             std::filesystem::create_directory(d + "/.AppleDouble");
             ::mkfifo((d + "/.AppleDouble/junk2").c_str(), 0644);
         }},
        {"link to a pipe as ._NAME", d + "/junk3", [&] {
             writeJunk(d + "/junk3");
             ::mkfifo((d + "/pipe").c_str(), 0644);
             ::symlink("pipe", (d + "/._junk3").c_str());
         }},
        {"WAVE whose LIST sub-chunk size wraps to zero", d + "/listwrap", [&] {
             // RIFF, WAVE, then a LIST of 12 bytes: a list type, and a sub-chunk of 0xFFFFFFFF bytes.
             const uint8_t bytes[] = {'R', 'I', 'F', 'F', 24, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 12, 0, 0, 0,
                                      0xff, 0xff, 0xff, 0xff, 0xf7, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
             FILE *f = std::fopen((d + "/listwrap").c_str(), "wb");
             std::fwrite(bytes, 1, sizeof bytes, f);
             std::fclose(f);
         }},
        {"SD2 data with its ._NAME replaced by a pipe", d + "/sd2pipe", [&] {
             writeSd2(d, "sd2pipe");
             std::filesystem::remove(d + "/._sd2pipe");
             ::mkfifo((d + "/._sd2pipe").c_str(), 0644);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_TRUE(finishesWithin(10, [&] { return readsNothingAndEnds(c.path); }));
        // By content (an audio extension alone says playable without opening anything).
        if (!c.path.ends_with(".wav")) {
            EXPECT_TRUE(finishesWithin(10, [&] { return !AudioKit::canPlayFile(c.path, false); }));
        }
    }
    // The check leaves real resource forks alone: an SD2 file beside its regular ._NAME.
    writeSd2(d, "take2");
    const Facts sd2 = factsOf(d + "/take2");
    EXPECT_EQ(sd2.sr, 22050.0);
    EXPECT_EQ(sd2.channels, 1u);
    EXPECT_EQ(sd2.bits, 16u);
    EXPECT_EQ(sd2.format, kAudioFileSoundDesigner2Type);
    EXPECT_TRUE(AudioKit::canPlayFile(d + "/take2", false));
}

TEST(HostileFiles, AudioFarBelowPathMaxIsReadPlayedAndRewritten) {
    HostileDir dir;
    // 25 folders of 243 characters: a path of over 6,000 bytes.
    const std::string deep = srk::hostile::makeDeepFolders(dir.path(), 25, 243);
    ASSERT_GT(deep.size(), 6000u);
    const std::vector<int16_t> samples = tone(440, 44100, 2, 3000, 0.5);
    writeSamples(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
    ASSERT_TRUE(srk::hostile::moveInto(dir.file("a.wav"), deep, "take"));   // no extension: content decides
    const std::string take = deep + "/take";

    const Facts f = factsOf(take);
    EXPECT_EQ(f, (Facts{44100.0, 2, 16, kAudioFileWAVEType, 3000 * 4}));
    EXPECT_TRUE(AudioKit::canPlayFile(take, false));

    // The player opens it and hands out its samples.
    auto out = std::make_unique<NullOutput>(44100, 2, NullOutput::Mode::Manual);
    NullOutput *output = out.get();
    auto kit = AudioKit::initWithOutput(take, std::move(out));
    ASSERT_FALSE(kit->play(false)) << "playback did not start";
    std::vector<float> pulled(2 * 2048);
    output->Pull(pulled.data(), 2048);
    EXPECT_GT(rms(pulled, 2, 0, 2048), 0.1);
    kit->stop();

    // The rate rewrite reaches it too.
    EXPECT_FALSE(AudioKit::writeNewSampleRateHeaderInfo(take, 0.5, false));
    EXPECT_EQ(factsOf(take).sr, 22050.0);
}
