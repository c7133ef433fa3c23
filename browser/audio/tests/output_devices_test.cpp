// The chosen output device: sounds open on it while it is present, on the system default
// while it is missing (with one notice), and on it again once it is back; each device is
// kept open across sounds; the list is read again (devices plugged in later) only while
// nothing plays and nothing is open on it; a new AudioKit plays on what the routing opened.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <map>

#include "AudioKit.h"
#include "AudioOutput.h"
#include "OutputDevices.h"
#include "player_fixtures.h"

using namespace srk::playertest;

namespace {

struct FakeDevices;

// A device of the fake sound system: a null output pulled by hand that the list knows while
// it is open.
class FakeDevice : public NullOutput {
public:
    FakeDevice(FakeDevices &list, std::string name);
    ~FakeDevice() override;
    bool IsAlive() const override { return !dead; }
    bool dead = false;  // its stream stopped being called (the JACK server went away)

private:
    FakeDevices &list_;
    std::string name_;
};

// A sound system whose devices come and go as the test says. As with PortAudio, a device
// plugged in later is listed only after a refresh, which is refused while an output is open.
struct FakeDevices : OutputDeviceList {
    std::vector<std::string> present;
    std::vector<std::string> pluggedLater;  // appear in present at the next refresh
    std::vector<std::string> refusing;      // present, but their open fails
    std::vector<std::string> opened;        // "" for the default
    std::map<std::string, FakeDevice *> open_;
    bool changed = false;
    bool closing = false;  // a vanished device's output is still being closed
    int refreshes = 0;

    std::vector<std::string> names() override { return present; }
    std::unique_ptr<AudioOutput> open(const std::string &name) override {
        if (std::find(refusing.begin(), refusing.end(), name) != refusing.end()) return nullptr;
        opened.push_back(name);
        return std::make_unique<FakeDevice>(*this, name);
    }
    bool refresh() override {
        if (!open_.empty()) return false;
        ++refreshes;
        present.insert(present.end(), pluggedLater.begin(), pluggedLater.end());
        pluggedLater.clear();
        changed = false;
        return true;
    }
    bool mayHaveChanged() override { return changed; }
    bool busy() override { return closing; }

    // Starts a voice making a constant sound.
    static void sound(AudioOutput &voice) {
        voice.SetRenderCallback(
            [](void *, float *data, uint32_t frames) {
                std::fill(data, data + 2 * frames, 0.5f);
                return kSrkNoErr;
            },
            nullptr);
        voice.Start();
    }
    // True when the open device of that name plays something.
    bool hears(const std::string &name) {
        const auto it = open_.find(name);
        if (it == open_.end()) return false;
        float buf[2 * 16] = {};
        it->second->Pull(buf, 16);
        return buf[0] != 0.0f;
    }
    // The device a voice plays on: the one that hears it when every open device is pulled.
    std::string playsOn(AudioOutput &voice) {
        sound(voice);
        std::string heard = "(nothing)";
        std::vector<std::string> names;
        for (const auto &entry : open_) names.push_back(entry.first);
        for (const std::string &name : names)
            if (hears(name)) heard = name;
        voice.Stop();
        voice.SetRenderCallback(nullptr, nullptr);
        return heard;
    }
};

FakeDevice::FakeDevice(FakeDevices &list, std::string name)
    : NullOutput(48000.0, 2, Mode::Manual), list_(list), name_(std::move(name)) {
    list_.open_[name_] = this;
}
FakeDevice::~FakeDevice() { list_.open_.erase(name_); }

class OutputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        OutputRouting::setDeviceList(&devices);
        OutputRouting::setChosenDevice(std::string());
        OutputRouting::setNoticeHandler([this](const std::string &text) { notices.push_back(text); });
    }
    void TearDown() override {
        OutputRouting::setNoticeHandler(nullptr);
        OutputRouting::setChosenDevice(std::string());
        OutputRouting::setDeviceList(nullptr);
    }
    std::string next() {
        auto voice = OutputRouting::openOutput();
        return voice ? devices.playsOn(*voice) : "(no output)";
    }
    FakeDevices devices;
    std::vector<std::string> notices;
};

}  // namespace

TEST_F(OutputDevicesTest, AChosenDeviceThatVanishesFallsBackOnceAndIsUsedAgainWhenBack) {
    const std::string usb = "Scarlett 2i2 USB: Audio (hw:1,0) (ALSA)";
    devices.present = {"default (ALSA)", usb, "system (JACK Audio Connection Kit)"};

    // Nothing chosen: the default, no notice. Chosen: that device, opened once for all sounds.
    EXPECT_EQ(next(), "");
    OutputRouting::setChosenDevice(usb);
    EXPECT_EQ(next(), usb);
    EXPECT_EQ(next(), usb);
    EXPECT_EQ(devices.opened, (std::vector<std::string>{"", usb}));
    EXPECT_TRUE(notices.empty());

    // Unplugged: every new sound plays on the default; the user is told once; the gone
    // device is not kept open.
    devices.present = {"default (ALSA)", "system (JACK Audio Connection Kit)"};
    EXPECT_EQ(next(), "");
    EXPECT_EQ(next(), "");
    EXPECT_EQ(devices.open_.count(usb), 0u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(usb), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("system default"), std::string::npos) << notices[0];
    EXPECT_TRUE(OutputRouting::fellBack());
    EXPECT_EQ(OutputRouting::chosenDevice(), usb) << "the choice is kept";

    // Plugged in again: the next sound is on it, and the user is told.
    devices.present.push_back(usb);
    EXPECT_EQ(next(), usb);
    EXPECT_EQ(devices.opened, (std::vector<std::string>{"", usb, usb}));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find("again"), std::string::npos) << notices[1];
    EXPECT_FALSE(OutputRouting::fellBack());

    // Choosing another device lets go of the one chosen before.
    OutputRouting::setChosenDevice("system (JACK Audio Connection Kit)");
    EXPECT_EQ(next(), "system (JACK Audio Connection Kit)");
    EXPECT_EQ(devices.open_.count(usb), 0u);
}

TEST_F(OutputDevicesTest, ADeviceThatIsListedButDoesNotOpenFallsBackAndNothingOpenGivesNull) {
    const std::string jack = "system (JACK Audio Connection Kit)";
    devices.present = {"default (ALSA)", jack};
    devices.refusing = {jack};  // the JACK server went away after PortAudio listed it
    OutputRouting::setChosenDevice(jack);
    EXPECT_EQ(next(), "");
    EXPECT_EQ(devices.opened, (std::vector<std::string>{""}));
    EXPECT_EQ(notices.size(), 1u);

    // Choosing the default again is no fallback and tells nothing.
    OutputRouting::setChosenDevice(std::string());
    EXPECT_FALSE(OutputRouting::fellBack());
    devices.refusing = {jack, ""};
    EXPECT_EQ(next(), "") << "the default is kept open";
    OutputRouting::closeDevices();
    EXPECT_FALSE(OutputRouting::openOutput()) << "no device opens at all";
    EXPECT_EQ(notices.size(), 1u);
}

// A device plugged in after the start is listed once the list is read again, with every
// device closed for it; a sound that plays goes on on its device opened again. While the
// chosen device is missing, the upkeep reads the list again when the machine's devices
// changed, and the next sound is on the device that came back.
TEST_F(OutputDevicesTest, DevicesPluggedInLaterAreListedAfterARefreshAndASoundPlaysOn) {
    const std::string usb = "Scarlett 2i2 USB: Audio (hw:1,0) (ALSA)";
    devices.present = {"default (ALSA)"};
    devices.pluggedLater = {usb};
    OutputRouting::setChosenDevice(usb);
    auto playing = OutputRouting::openOutput();
    ASSERT_TRUE(playing);
    ASSERT_EQ(notices.size(), 1u) << "fell back";
    FakeDevices::sound(*playing);
    ASSERT_TRUE(devices.hears(""));

    devices.changed = true;
    devices.closing = true;
    const auto opens = devices.opened.size();
    OutputRouting::maintain();
    EXPECT_EQ(devices.refreshes, 0) << "a gone device's output is still closing";
    EXPECT_EQ(devices.opened.size(), opens) << "the kept device is left open meanwhile";

    devices.closing = false;
    OutputRouting::maintain();  // fell back, and the machine's devices changed
    EXPECT_EQ(devices.refreshes, 1) << "read again with no device open";
    EXPECT_EQ(devices.names(), (std::vector<std::string>{"default (ALSA)", usb}));
    EXPECT_EQ(devices.opened.size(), opens + 1) << "the default opened again";
    EXPECT_TRUE(devices.hears("")) << "the sound goes on";
    OutputRouting::maintain();
    EXPECT_EQ(devices.refreshes, 1) << "nothing changed since";
    playing->Stop();

    EXPECT_EQ(next(), usb);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find("again"), std::string::npos) << notices[1];
    EXPECT_EQ(devices.playsOn(*playing), "") << "a voice made before still plays, on its device";

    // Without a missing device a change is left for the preferences to find.
    devices.changed = true;
    OutputRouting::maintain();
    EXPECT_EQ(devices.refreshes, 1);
    EXPECT_TRUE(OutputRouting::refreshDevices());
    EXPECT_EQ(devices.refreshes, 2);

    // A sound on a device that is not there after a refresh ends there.
    FakeDevices::sound(*playing);
    devices.present = {usb};
    devices.refusing = {""};
    EXPECT_TRUE(OutputRouting::refreshDevices());
    EXPECT_FALSE(playing->IsRunning());
}

// The upkeep closes a device that played nothing for the idle time; the next sound opens it
// again.
TEST_F(OutputDevicesTest, AnIdleDeviceIsClosedAndOpensForTheNextSound) {
    devices.present = {"default (ALSA)"};
    auto voice = OutputRouting::openOutput();
    ASSERT_EQ(voice->Start(), kSrkNoErr);
    OutputRouting::maintain(0.0);
    EXPECT_EQ(devices.open_.size(), 1u) << "a sound plays";
    voice->Stop();
    OutputRouting::maintain(3600.0);
    EXPECT_EQ(devices.open_.size(), 1u) << "not idle long enough";
    OutputRouting::maintain(0.0);
    EXPECT_TRUE(devices.open_.empty());
    EXPECT_EQ(next(), "");
    EXPECT_EQ(devices.opened, (std::vector<std::string>{"", ""}));
}

// A new sound plays on what the routing opened; with nothing that opens it still gets an
// output (the null output at the pace of real time), so that playback ends as on a device.
TEST_F(OutputDevicesTest, ANewSoundPlaysOnTheChosenDevice) {
    ScratchDir dir;
    const std::string path =
        writeSamples(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, pattern(2 * 100, 3));
    devices.present = {"default (ALSA)", "pulse (ALSA)"};
    OutputRouting::setChosenDevice("pulse (ALSA)");
    auto kit = AudioKit::initWithContentsOfFile(path);
    ASSERT_TRUE(kit);
    EXPECT_EQ(devices.opened, (std::vector<std::string>{"pulse (ALSA)"}));
    EXPECT_EQ(devices.playsOn(*kit->outputUnit()), "pulse (ALSA)");

    devices.refusing = {"pulse (ALSA)", ""};
    OutputRouting::closeDevices();
    auto silent = AudioKit::initWithContentsOfFile(path);
    ASSERT_TRUE(silent);
    EXPECT_NE(silent->outputUnit(), nullptr);
    EXPECT_EQ(devices.opened.size(), 1u);
}

// A sound whose device goes away while it plays ends as an unplayable file does: its
// delegate is told, with a sentence that names the device and says where the next sound
// plays; the next sound plays on the default, with the fallback notice. Whether the
// device's stream dies (found by the upkeep) or the device is gone from the list when it is
// read again.
TEST_F(OutputDevicesTest, ASoundWhoseDeviceGoesAwayEndsAndSaysWhy) {
    struct Told : AudioKitDelegate {
        int finished = 0;
        std::vector<std::string> reasons;
        void soundDidFinishPlaying() override { ++finished; }
        void soundWasCutOff(const std::string &reason) override {
            reasons.push_back(reason);
            ++finished;
        }
    };
    ScratchDir dir;
    const std::string path =
        writeSamples(dir.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, pattern(2 * 48000, 3));
    const std::string jack = "system (JACK Audio Connection Kit)";
    for (const bool streamDies : {true, false}) {
        SCOPED_TRACE(streamDies ? "stream dies" : "gone after a refresh");
        devices.present = {"default (ALSA)", jack};
        devices.refusing.clear();
        OutputRouting::setChosenDevice(jack);
        auto kit = AudioKit::initWithContentsOfFile(path);
        ASSERT_TRUE(kit);
        notices.clear();  // back on the device after the first round
        Told told;
        kit->setDelegate(&told);
        ASSERT_FALSE(kit->play(false));
        ASSERT_TRUE(devices.hears(jack));

        devices.refusing = {jack};  // its server is gone: it does not open again
        if (streamDies) {
            OutputRouting::maintain();
            EXPECT_EQ(told.finished, 0) << "alive: the upkeep leaves it";
            devices.open_.at(jack)->dead = true;
            OutputRouting::maintain();
        } else {
            devices.present = {"default (ALSA)"};
            EXPECT_TRUE(OutputRouting::refreshDevices());
        }
        EXPECT_FALSE(kit->isPlaying());
        EXPECT_EQ(told.finished, 1);
        ASSERT_EQ(told.reasons.size(), 1u);
        EXPECT_NE(told.reasons[0].find("\"" + jack + "\" went away"), std::string::npos) << told.reasons[0];
        EXPECT_NE(told.reasons[0].find("system default"), std::string::npos) << told.reasons[0];
        EXPECT_EQ(devices.open_.count(jack), 0u);
        OutputRouting::maintain();
        EXPECT_EQ(told.finished, 1) << "told once";

        // Played again, the same sound goes to the default, with the fallback notice.
        ASSERT_FALSE(kit->play(false));
        EXPECT_EQ(devices.playsOn(*kit->outputUnit()), "");
        kit->stop();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("playing on the system default"), std::string::npos) << notices[0];
        EXPECT_EQ(next(), "");
    }
}
