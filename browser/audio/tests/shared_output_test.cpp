// A device kept open across sounds: each sound is a voice mixed into the running device, a
// new sound neither opens nor starts nor stops the device, files of other rates and channel
// counts are converted by their players, an idle or dead device opens again for the next
// sound, and voices come and go while the device's thread mixes them.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "AudioKit.h"
#include "SharedOutput.h"
#include "player_fixtures.h"

using namespace srk::playertest;

namespace {

// A device that counts what is done to it; pulled by hand unless made real-time.
struct Counts {
    std::atomic<int> opened{0}, closed{0}, starts{0}, stops{0};
    std::atomic<bool> refuse{false};  // the device does not open
};

class CountingDevice : public NullOutput {
public:
    CountingDevice(Counts &c, double rate, Mode mode) : NullOutput(rate, 2, mode, 256), c_(c) { ++c_.opened; }
    ~CountingDevice() override { ++c_.closed; }
    SrkStatus Start() override {
        ++c_.starts;
        return NullOutput::Start();
    }
    SrkStatus Stop() override {
        ++c_.stops;
        return NullOutput::Stop();
    }
    bool IsAlive() const override { return !dead.load(); }
    bool WantsReopen() const override { return ranDry.load(); }
    std::atomic<bool> dead{false};    // its stream stopped being called
    std::atomic<bool> ranDry{false};  // underruns since it opened

private:
    Counts &c_;
};

struct Rig {
    Counts counts;
    CountingDevice *device = nullptr;  // the open one
    std::shared_ptr<SharedOutput> shared;

    double rate;  // of the device when it next opens

    explicit Rig(double deviceRate = 48000, NullOutput::Mode mode = NullOutput::Mode::Manual) : rate(deviceRate) {
        shared = SharedOutput::Create([this, mode]() -> std::unique_ptr<AudioOutput> {
            if (counts.refuse) return nullptr;
            auto d = std::make_unique<CountingDevice>(counts, rate, mode);
            device = d.get();
            return d;
        });
    }
    std::unique_ptr<AudioKit> kit(const std::string &path) {
        auto voice = shared->NewVoice();
        return voice ? AudioKit::initWithOutput(path, std::move(voice)) : nullptr;
    }
    // Pulls the device as its thread would, waiting for the disk reader after each block.
    std::vector<float> pull(size_t frames) { return pullByHand(*device, frames, 256); }
};

struct CountingDelegate : AudioKitDelegate {
    std::atomic<int> finished{0};
    std::vector<std::string> cutOff;  // the reasons told, main thread
    std::function<void()> onCutOff;
    void soundDidFinishPlaying() override { ++finished; }
    void soundWasCutOff(const std::string &reason) override {
        cutOff.push_back(reason);
        AudioKitDelegate::soundWasCutOff(reason);
        if (onCutOff) onCutOff();
    }
};

size_t firstSounding(const std::vector<float> &v) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) return i / 2;
    return v.size() / 2;
}

}  // namespace

// Click after click on one device: every sound is heard from the first block the device
// pulls after its play, the device was opened and started once and never stopped, and the
// end of a sound leaves the device running with silence.
TEST(SharedOutput, SoundsAreHandedToTheRunningDeviceWithoutOpeningOrStoppingIt) {
    ScratchDir dir;
    const auto a = pattern(2 * 2000, 1), b = pattern(2 * 3000, 2);
    const std::string pa = writeSamples(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, a);
    const std::string pb = writeSamples(dir.file("b.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, b);
    Rig rig;
    ASSERT_EQ(rig.shared->Prepare(), kSrkNoErr);
    EXPECT_TRUE(rig.device->IsRunning()) << "the device runs before any sound";
    EXPECT_EQ(firstSounding(rig.pull(512)), 512u) << "silence while nothing plays";

    for (int click = 0; click < 3; ++click) {
        const auto &samples = click == 1 ? b : a;
        auto kit = rig.kit(click == 1 ? pb : pa);
        ASSERT_TRUE(kit);
        CountingDelegate done;
        kit->setDelegate(&done);
        ASSERT_FALSE(kit->play(false));
        const auto out = rig.pull(4096);
        for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(out[i], toFloat(samples[i])) << click << " " << i;
        for (size_t i = samples.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << click << " " << i;
        EXPECT_EQ(done.finished.load(), 1);
        EXPECT_FALSE(kit->isPlaying());
        EXPECT_TRUE(rig.device->IsRunning()) << "the end of a sound does not stop the device";
    }
    // A sound stopped in its middle goes quiet from the next pull on.
    auto kit = rig.kit(pb);
    ASSERT_FALSE(kit->play(true));
    rig.pull(700);
    kit->stop();
    EXPECT_EQ(firstSounding(rig.pull(1024)), 1024u);
    EXPECT_EQ(rig.counts.opened.load(), 1);
    EXPECT_EQ(rig.counts.starts.load(), 1);
    EXPECT_EQ(rig.counts.stops.load(), 0);
}

// Sounds at once are added, each at its own volume; a voice gone frees its slot.
TEST(SharedOutput, VoicesMixEachAtItsOwnVolumeAndSlotsAreReused) {
    ScratchDir dir;
    const auto a = pattern(2 * 1000, 3), b = pattern(2 * 1000, 4);
    const std::string pa = writeSamples(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, a);
    const std::string pb = writeSamples(dir.file("b.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, b);
    Rig rig;
    auto ka = rig.kit(pa), kb = rig.kit(pb);
    ka->setVolume(0.5);
    ASSERT_FALSE(ka->play(false));
    ASSERT_FALSE(kb->play(false));
    const auto out = rig.pull(1024);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(out[i], 0.5f * toFloat(a[i]) + toFloat(b[i]), 1e-6f) << i;

    std::vector<std::unique_ptr<AudioOutput>> voices;
    while (auto v = rig.shared->NewVoice()) voices.push_back(std::move(v));
    EXPECT_EQ(voices.size(), SharedOutput::kMaxVoices - 2);
    voices.pop_back();
    EXPECT_NE(rig.shared->NewVoice(), nullptr) << "a released slot is taken again";
}

// The device plays at its own rate: files of other rates and channel counts are converted
// by their players, one after another on the same open device.
TEST(SharedOutput, FilesOfOtherFormatsAreConvertedNotReopened) {
    ScratchDir dir;
    struct Case {
        int rate, channels;
        double speed;
    };
    const Case cases[] = {{44100, 1, 1.0}, {22050, 2, 1.0}, {96000, 2, 1.0}, {48000, 2, 2.0}, {44100, 2, 0.5}};
    Rig rig(48000);
    for (const Case &c : cases) {
        const int frames = c.rate / 10;  // a tenth of a second
        const std::string path =
            writeSamples(dir.file("t" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wav"),
                         SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, c.channels,
                         tone(1000, c.rate, c.channels, size_t(frames), 0.5));
        auto kit = rig.kit(path);
        kit->setPlaybackSpeed(c.speed);
        ASSERT_FALSE(kit->play(false));
        const auto out = rig.pull(48000);
        const double heard = double(soundingFrames(out, 2, 0.01f)) / 48000.0;
        EXPECT_NEAR(heard, 0.1 / c.speed, 0.004) << c.rate << " Hz, " << c.channels << " channels, x" << c.speed;
        const size_t mid = size_t(0.05 / c.speed * 48000);
        EXPECT_NEAR(zeroCrossingHz(out, 2, 48000, mid / 4, mid), 1000.0 * c.speed, 15.0) << c.rate;
        EXPECT_NEAR(out[2 * mid], out[2 * mid + 1], 1e-6f) << "both channels play, a mono file on each";
    }
    EXPECT_EQ(rig.counts.opened.load(), 1);
}

// A device that played nothing for a while is closed and opens again for the next sound;
// one whose stream died is replaced at the next play. Neither closes under a sound.
TEST(SharedOutput, AnIdleOrDeadDeviceOpensAgainForTheNextSound) {
    ScratchDir dir;
    const auto a = pattern(2 * 500, 5);
    const std::string pa = writeSamples(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, a);
    Rig rig;
    auto kit = rig.kit(pa);
    ASSERT_FALSE(kit->play(true));
    EXPECT_FALSE(rig.shared->CloseIfIdle(0.0)) << "a sound plays";
    kit->stop();
    EXPECT_FALSE(rig.shared->CloseIfIdle(3600.0)) << "not idle long enough";
    EXPECT_TRUE(rig.shared->CloseIfIdle(0.0));
    EXPECT_FALSE(rig.shared->IsOpen());
    EXPECT_EQ(rig.counts.closed.load(), 1);

    for (int round = 0; round < 2; ++round) {
        ASSERT_FALSE(kit->play(false)) << round;
        EXPECT_EQ(rig.counts.opened.load(), 2 + round);
        const auto out = rig.pull(1024);
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], toFloat(a[i])) << round << " " << i;
        rig.device->dead = true;  // the device goes away after each round
    }
    EXPECT_EQ(rig.counts.closed.load(), 2);

    // One that ran dry is opened again (at a larger latency) by the upkeep while nothing
    // plays, not by a click.
    ASSERT_FALSE(kit->play(true));  // replaces the device that died after the last round
    kit->stop();
    EXPECT_EQ(rig.counts.opened.load(), 4);
    rig.device->ranDry = true;
    ASSERT_FALSE(kit->play(true));
    EXPECT_EQ(rig.counts.opened.load(), 4) << "the click does not reopen";
    EXPECT_FALSE(rig.shared->ReopenIfOutgrown()) << "a sound plays";
    kit->stop();
    EXPECT_TRUE(rig.shared->ReopenIfOutgrown());
    EXPECT_EQ(rig.counts.opened.load(), 5);
    EXPECT_FALSE(rig.shared->ReopenIfOutgrown());

    rig.shared->Close();
    EXPECT_EQ(rig.counts.closed.load(), 5);
    rig.counts.refuse = true;  // nothing opens: the play fails, the sound is not left "playing"
    EXPECT_TRUE(kit->play(false));
    EXPECT_FALSE(kit->isPlaying());
}

// The device's own thread mixes while the client clicks: sounds start, are stopped and
// released, and end by themselves, in quick succession (run under ThreadSanitizer by the
// test script). The device was started once.
TEST(SharedOutput, ClicksWhileTheDeviceThreadRuns) {
    ScratchDir dir;
    const std::string shortFile =
        writeSamples(dir.file("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, pattern(300, 6));
    const std::string longFile = writeSamples(dir.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                              tone(440, 44100, 2, 44100 * 8, 0.5));
    Rig rig(48000, NullOutput::Mode::RealTime);
    CountingDelegate done;
    std::unique_ptr<AudioKit> previous, current;
    for (int click = 0; click < 40; ++click) {
        previous = std::move(current);
        if (previous) previous->stop();
        current = rig.kit(click % 3 == 0 ? shortFile : longFile);
        ASSERT_TRUE(current);
        current->setDelegate(&done);
        ASSERT_FALSE(current->play(click % 5 == 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(click % 4));
        previous.reset();  // released after the next sound started, as the browser does
    }
    current->stop();
    current.reset();
    EXPECT_EQ(done.finished.load(), 40) << "every sound ended exactly once";
    EXPECT_EQ(rig.counts.starts.load(), 1);
    EXPECT_EQ(rig.counts.stops.load(), 0);
}

// A sound that its device stops ends as at its end of file, told why, whichever way the
// device goes: its stream dies under it (found by the upkeep, or by the next play), it does
// not open again after a device list refresh, or it opens again at another format. Sounds
// that were not playing are not told; a delegate that starts the next sound from the news
// (Play All) finds the device in order and plays on it.
TEST(SharedOutput, ASoundStoppedByItsDeviceEndsAndIsToldWhy) {
    ScratchDir dir;
    const std::string path =
        writeSamples(dir.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, pattern(2 * 48000, 7));
    enum class Goes { DiesFoundByUpkeep, DiesFoundByNextPlay, NotBackAfterRefresh, BackAtAnotherRate };
    for (const Goes how : {Goes::DiesFoundByUpkeep, Goes::DiesFoundByNextPlay, Goes::NotBackAfterRefresh,
                           Goes::BackAtAnotherRate}) {
        SCOPED_TRACE(int(how));
        Rig rig;
        auto playing = rig.kit(path), stopped = rig.kit(path), next = rig.kit(path);
        CountingDelegate told, quiet;
        playing->setDelegate(&told);
        stopped->setDelegate(&quiet);
        ASSERT_FALSE(stopped->play(false));
        stopped->stop();
        EXPECT_EQ(quiet.finished.load(), 1);
        ASSERT_FALSE(playing->play(false));
        rig.pull(1024);
        bool nextStarted = false;
        told.onCutOff = [&] {
            rig.counts.refuse = false;  // the device is back by the next sound
            nextStarted = !next->play(false);
        };

        switch (how) {
        case Goes::DiesFoundByUpkeep:
            EXPECT_FALSE(rig.shared->CloseIfDead()) << "alive";
            rig.device->dead = true;
            EXPECT_TRUE(rig.shared->CloseIfDead());
            break;
        case Goes::DiesFoundByNextPlay: {
            rig.device->dead = true;
            auto other = rig.kit(path);
            EXPECT_FALSE(other->play(false)) << "the click replaces the dead device";
            break;
        }
        case Goes::NotBackAfterRefresh:
            rig.shared->Suspend();
            EXPECT_TRUE(playing->isPlaying()) << "a sound pauses for a refresh";
            rig.counts.refuse = true;
            EXPECT_NE(rig.shared->Prepare(), kSrkNoErr);
            break;
        case Goes::BackAtAnotherRate:
            rig.shared->Suspend();
            rig.rate = 44100;
            EXPECT_EQ(rig.shared->Prepare(), kSrkNoErr);
            break;
        }
        EXPECT_FALSE(playing->isPlaying());
        EXPECT_EQ(told.cutOff, std::vector<std::string>{"The output device was lost."});
        EXPECT_EQ(told.finished.load(), 1) << "an ordinary end for a delegate that knows no reasons";
        EXPECT_EQ(quiet.finished.load(), 1) << "a sound that was not playing is not told";
        EXPECT_TRUE(quiet.cutOff.empty());
        ASSERT_TRUE(nextStarted);
        EXPECT_TRUE(next->isPlaying());
        EXPECT_EQ(firstSounding(rig.pull(256)), 0u) << "the next sound plays on the device";
        EXPECT_EQ(rig.shared->Format().sampleRate, how == Goes::BackAtAnotherRate ? 44100.0 : 48000.0);
        playing->stop();
        EXPECT_EQ(told.finished.load(), 1) << "told once";
        next->stop();
    }
}

// A device that dies between a voice's Prepare and its Start and opens again in another
// format: the player was made for the old one, so the voice refuses to start rather than
// hand the mix frames of the wrong shape.
TEST(SharedOutput, AVoiceDoesNotStartOnADeviceThatCameBackInAnotherFormat) {
    Rig rig;
    auto voice = rig.shared->NewVoice();
    ASSERT_TRUE(voice);
    ASSERT_EQ(voice->Prepare(), kSrkNoErr);
    EXPECT_EQ(voice->StreamFormat().sampleRate, 48000);
    rig.device->dead = true;
    rig.rate = 44100;
    EXPECT_NE(voice->Start(), kSrkNoErr);
    EXPECT_FALSE(voice->IsRunning());
    // The same device in the same format takes the next voice.
    auto next = rig.shared->NewVoice();
    ASSERT_EQ(next->Prepare(), kSrkNoErr);
    EXPECT_EQ(next->Start(), kSrkNoErr);
    EXPECT_TRUE(next->IsRunning());
    next->Stop();
}
