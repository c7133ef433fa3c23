// Real sound: AudioKit plays a generated tone on the default sound device, and the
// recording of the sound server's null sink shows that it came out, at the right pitch
// and level. Needs a PulseAudio (or PipeWire) server whose default sink is "nullsink"
// (scripts/with-servers.sh starts one); without it these tests fail.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "AudioKit.h"
#include "OutputDevices.h"
#include "PortAudioOutput.h"
#include "../player_fixtures.h"

extern char **environ;

using namespace srk::playertest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 44100;

off_t fileSize(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Waits until cond holds or the time is up; the recorder and the device make progress on
// their own, so the test polls what they produce.
template <typename F>
bool waitFor(F cond, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// parec recording the null sink's monitor as raw 16-bit stereo at 44.1 kHz.
class Recorder {
public:
    explicit Recorder(std::string path) : path_(std::move(path)) {
        const char *argv[] = {"parec", "-d", "nullsink.monitor", "--latency-msec=20", "--format=s16le",
                              "--rate=44100", "--channels=2", "--raw", path_.c_str(), nullptr};
        if (posix_spawnp(&pid_, "parec", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
    }
    // The monitor delivers silence continuously once the recorder is connected.
    bool waitUntilRecording() {
        return pid_ > 0 && waitFor([&] { return fileSize(path_) > 8 * 1024; }, std::chrono::seconds(10));
    }
    // Lets another `frames` frames be recorded (the sound's way through the server).
    void recordFurther(size_t frames) {
        const off_t target = fileSize(path_) + off_t(frames * 4);
        waitFor([&] { return fileSize(path_) >= target; }, std::chrono::seconds(10));
    }
    // SIGINT makes parec flush what it has.
    std::vector<float> stop() {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        std::ifstream in(path_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> v(bytes.size() / 2);
        for (size_t i = 0; i < v.size(); ++i) {
            int16_t s;
            std::memcpy(&s, bytes.data() + 2 * i, 2);
            v[i] = toFloat(s);
        }
        return v;
    }
    ~Recorder() {
        if (pid_ > 0) stop();
    }

private:
    std::string path_;
    pid_t pid_ = -1;
};

struct Waiter : AudioKitDelegate {
    std::mutex m;
    std::condition_variable cv;
    int finished = 0;
    void soundDidFinishPlaying() override {
        std::lock_guard<std::mutex> l(m);
        ++finished;
        cv.notify_all();
    }
    bool wait(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, limit, [&] { return finished > 0; });
    }
};

struct Heard {
    double hz = 0.0;
    double rms = 0.0;
    // How much sound the sink recorded: the sounding stretch less the dropouts in it. A
    // dropout on a loaded machine (the sink plays silence while the player is late) makes the
    // stretch longer in time, not the sound: this counts the samples, not the clock.
    double seconds = 0.0;
    int gaps = 0;          // silent stretches of 5 ms or more inside the sound (dropouts)
};

// The sounding stretch of a recording (left channel): its length, and the pitch and
// level of its middle.
Heard analyse(const std::vector<float> &stereo) {
    const size_t frames = stereo.size() / 2;
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i)
        if (std::fabs(stereo[2 * i]) > 0.02f) {
            first = std::min(first, i);
            last = i;
        }
    Heard h;
    if (first >= last) return h;
    size_t silent = 0;  // frames in dropouts
    const size_t from = first + (last - first) / 5, to = last - (last - first) / 5;
    // Pitch from the median distance between upward zero crossings, which a dropout
    // cannot drag off.
    std::vector<size_t> periods;
    size_t prev = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (stereo[2 * (i - 1)] < 0.0f && stereo[2 * i] >= 0.0f) {
            if (prev) periods.push_back(i - prev);
            prev = i;
        }
    if (!periods.empty()) {
        // Average over a window of periods around the median, for sub-sample precision.
        std::sort(periods.begin(), periods.end());
        const size_t lo = periods.size() / 4, hi = periods.size() * 3 / 4 + 1;
        double sum = 0;
        for (size_t i = lo; i < hi; ++i) sum += double(periods[i]);
        h.hz = kRate / (sum / double(hi - lo));
    }
    h.rms = rms(stereo, 2, from, to);
    size_t run = 0;
    for (size_t i = first; i <= last; ++i) {
        run = std::fabs(stereo[2 * i]) < 1e-4f ? run + 1 : 0;
        if (run == kRate / 200) {
            ++h.gaps;
            silent += run;
        } else if (run > kRate / 200) {
            ++silent;
        }
    }
    h.seconds = double(last - first - silent) / kRate;
    return h;
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        // CI always runs these with a sound server; its absence is a failure, not a skip.
        ASSERT_EQ(std::system("pactl info >/dev/null 2>&1"), 0)
            << "no PulseAudio server reachable: run the tests under scripts/with-servers.sh";
        tone_ = writeSamples(dir_.file("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
                             tone(440, kRate, 2, size_t(kRate * 1.5), 0.5));
    }

    // Plays the tone through AudioKit on the default device (a new AudioKit, or the one
    // given, played once more) and returns what the sink's monitor heard.
    Heard playAndRecord(double speed, double volume, std::unique_ptr<AudioKit> *keep = nullptr) {
        Recorder rec(dir_.file("rec-" + std::to_string(++takes_) + ".raw"));
        EXPECT_TRUE(rec.waitUntilRecording()) << "parec did not start recording nullsink.monitor";
        std::unique_ptr<AudioKit> own;
        std::unique_ptr<AudioKit> &kit = keep ? *keep : own;
        if (!kit) kit = AudioKit::initWithContentsOfFile(tone_);
        EXPECT_NE(kit, nullptr);
        if (!kit) return {};
        // Only a device has an output latency: the null output has none.
        EXPECT_GT(kit->outputUnit()->OutputLatency(), 0.0)
            << "AudioKit fell back to the null output: PortAudio found no default device";
        Waiter waiter;
        kit->setDelegate(&waiter);
        kit->setPlaybackSpeed(speed);
        kit->setVolume(volume);
        EXPECT_FALSE(kit->play(false));
        EXPECT_TRUE(waiter.wait(std::chrono::seconds(15))) << "playback never ended";
        EXPECT_FALSE(kit->isPlaying());
        rec.recordFurther(kRate / 2);
        kit->setDelegate(nullptr);
        own.reset();
        return analyse(rec.stop());
    }

    ScratchDir dir_;
    std::string tone_;
    int takes_ = 0;
};

}  // namespace

// First of the file: the device kept open by the other tests runs between them, and an
// underrun there (a loaded machine) would already have grown the latency asked for.
// A device stream asks for a low latency, so a click is heard soon; after an underrun the
// stream opens again at twice the latency when it next starts, and a tone still comes out
// whole.
TEST_F(Sound, LowLatencyStreamGrowsAfterAnUnderrun) {
    auto device = PortAudioOutput::OpenDefault();
    ASSERT_NE(device, nullptr);
    const double first = device->OutputLatency();
    EXPECT_GT(first, 0.0);
    EXPECT_LE(first, 0.030) << "the device reports " << first * 1000 << " ms";
    const double asked = PortAudioOutput::RequestedLatency();
    EXPECT_DOUBLE_EQ(asked, PortAudioOutput::kLowestLatency);
    EXPECT_FALSE(device->WantsReopen());
    PortAudioOutput::NoteUnderrun();
    EXPECT_DOUBLE_EQ(PortAudioOutput::RequestedLatency(), 2 * asked);
    EXPECT_TRUE(device->WantsReopen()) << "on " << device->HostApiName();
    ASSERT_EQ(device->Start(), kSrkNoErr);
    EXPECT_GT(device->OutputLatency(), first * 1.5) << "started again at the grown latency";
    EXPECT_FALSE(device->WantsReopen()) << "opened again at the latency asked for now";
    device->Stop();
    for (int i = 0; i < 20; ++i)
        PortAudioOutput::NoteUnderrun();
    EXPECT_DOUBLE_EQ(PortAudioOutput::RequestedLatency(), PortAudioOutput::kHighestLatency) << "the growth stops";
    const Heard h = playAndRecord(1.0, 1.0);
    EXPECT_NEAR(h.seconds, 1.5, 0.1);
    EXPECT_EQ(h.gaps, 0);
}

TEST_F(Sound, ToneComesOutOfTheDefaultDevice) {
    const Heard h = playAndRecord(1.0, 1.0);
    EXPECT_NEAR(h.hz, 440.0, 2.0);
    EXPECT_NEAR(h.rms, 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(h.seconds, 1.5, 0.1);
    EXPECT_EQ(h.gaps, 0);
}

TEST_F(Sound, SpeedTwoPlaysAnOctaveHigherInHalfTheTime) {
    const Heard h = playAndRecord(2.0, 1.0);
    EXPECT_NEAR(h.hz, 880.0, 4.0);
    EXPECT_NEAR(h.seconds, 0.75, 0.1);
}

// Both takes on one AudioKit: its voice, stopped by the end of the first take, starts again
// for the second on the device that kept running in between.
TEST_F(Sound, VolumeQuarterIsAQuarterOfTheLevel) {
    std::unique_ptr<AudioKit> kit;
    const Heard full = playAndRecord(1.0, 1.0, &kit);
    const Heard quarter = playAndRecord(1.0, 0.25, &kit);
    EXPECT_NEAR(quarter.seconds, 1.5, 0.1);
    ASSERT_GT(full.rms, 0.1);
    EXPECT_NEAR(quarter.rms / full.rms, 0.25, 0.02);
    EXPECT_NEAR(quarter.hz, 440.0, 2.0);
}

// A start frame (a click on the waveform) on a streamed file: 4 s of a quiet 330 Hz tone,
// then 4 s of a louder 880 Hz tone, played from 6 s. The sink hears the last 2 s of the
// second tone only, and the playhead stood at the start frame when playback began.
TEST_F(Sound, StartFramePlaysFromThereOnAStreamedFile) {
    std::vector<int16_t> samples = tone(330, kRate, 2, size_t(kRate * 4), 0.3);
    const std::vector<int16_t> second = tone(880, kRate, 2, size_t(kRate * 4), 0.5);
    samples.insert(samples.end(), second.begin(), second.end());
    const std::string path = writeSamples(dir_.file("two tones.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, samples);
    Recorder rec(dir_.file("rec-start.raw"));
    ASSERT_TRUE(rec.waitUntilRecording()) << "parec did not start recording nullsink.monitor";
    std::unique_ptr<AudioKit> kit = AudioKit::initWithContentsOfFile(path);
    ASSERT_NE(kit, nullptr);
    EXPECT_GT(kit->outputUnit()->OutputLatency(), 0.0) << "on the device";
    Waiter waiter;
    kit->setDelegate(&waiter);
    kit->setStartFrame(6 * kRate);
    ASSERT_FALSE(kit->play(false));
    EXPECT_EQ(kit->frameCount(), 8 * kRate);
    const double at = kit->playPosition();
    EXPECT_GE(at, 6.0 * kRate);
    EXPECT_LT(at, 6.5 * kRate);
    ASSERT_TRUE(waiter.wait(std::chrono::seconds(15))) << "playback never ended";
    rec.recordFurther(kRate / 2);
    kit->setDelegate(nullptr);
    kit.reset();
    const Heard h = analyse(rec.stop());
    EXPECT_NEAR(h.hz, 880.0, 4.0);
    EXPECT_NEAR(h.rms, 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(h.seconds, 2.0, 0.1);
}

namespace {

std::atomic<long> gJackPulls{0};
SrkStatus countPulls(void *, float *data, uint32_t frames) {
    gJackPulls.fetch_add(1);
    std::fill(data, data + size_t(frames) * 2, 0.0f);
    return kSrkNoErr;
}

// A JACK server of this test's own (jackd's dummy driver), known to PortAudio while it runs.
class PrivateJack {
public:
    PrivateJack() {
        name_ = "srktest" + std::to_string(::getpid());
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const char *argv[] = {"jackd", "-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "jackd", &quiet, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
    }
    // The JACK device, once PortAudio lists it (its list is read again until then).
    std::string device() {
        std::string found;
        waitFor(
            [&] {
                OutputRouting::refreshDevices();
                for (const std::string &n : PortAudioOutput::DeviceNames())
                    if (n.find("JACK") != std::string::npos) found = n;
                return !found.empty();
            },
            std::chrono::seconds(15));
        return found;
    }
    pid_t pid() const { return pid_; }
    ~PrivateJack() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        // PortAudio lets go of the server (its JACK client closes) while the server still
        // answers; then the server goes.
        ::unsetenv("JACK_DEFAULT_SERVER");
        waitFor([] { return !PortAudioOutput::ClosingStreams(); }, std::chrono::seconds(30));
        OutputRouting::refreshDevices();
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

private:
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace

// A JACK stream whose callback went quiet is given up as lost and closed on a thread of its
// own. A server that was only stalled (stopped and continued) may call the stream once more
// just as the output goes: that call must not reach the output, which is gone.
TEST(JackStream, AStreamGivenUpForItsStalledServerIsNotCalledOnceGone) {
    if (std::system("command -v jackd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jackd";
    PrivateJack jack;
    ASSERT_GT(jack.pid(), 0);
    const std::string name = jack.device();
    ASSERT_FALSE(name.empty()) << "PortAudio did not find the test's JACK server";
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<PortAudioOutput> out = PortAudioOutput::Open(name);
        ASSERT_NE(out, nullptr);
        out->SetRenderCallback(&countPulls, nullptr);
        ASSERT_EQ(out->Start(), kSrkNoErr);
        ASSERT_TRUE(waitFor([] { return gJackPulls.load() > 10; }, std::chrono::seconds(10)));
        kill(jack.pid(), SIGSTOP);
        ASSERT_TRUE(waitFor([&] { return !out->IsAlive(); }, std::chrono::seconds(15))) << "round " << round;
        // The server wakes up while the output is let go of.
        std::thread waker([&] { kill(jack.pid(), SIGCONT); });
        out.reset();
        const long atRelease = gJackPulls.load();
        waker.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(gJackPulls.load(), atRelease) << "a stream given up called into its output, round " << round;
        ASSERT_TRUE(waitFor([] { return !PortAudioOutput::ClosingStreams(); }, std::chrono::seconds(30)))
            << "the stream of a server that answers again closes";
        gJackPulls = 0;
    }
}

// A JACK server sets the latency of its clients itself: underruns never make a JACK stream ask
// to be opened again.
TEST(JackStream, UnderrunsNeverAskAJackStreamToReopen) {
    if (std::system("command -v jackd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jackd";
    const double asked = PortAudioOutput::RequestedLatency();
    if (asked >= PortAudioOutput::kHighestLatency)
        GTEST_SKIP() << "underruns earlier in this process left no room for the latency to grow";
    PrivateJack jack;
    ASSERT_GT(jack.pid(), 0);
    const std::string name = jack.device();
    ASSERT_FALSE(name.empty()) << "PortAudio did not find the test's JACK server";
    std::unique_ptr<PortAudioOutput> out = PortAudioOutput::Open(name);
    ASSERT_NE(out, nullptr);
    PortAudioOutput::NoteUnderrun();
    ASSERT_GT(PortAudioOutput::RequestedLatency(), asked);
    EXPECT_FALSE(out->WantsReopen()) << "on " << out->HostApiName();
}
