// The chosen output device: sounds open on it while it is present, on the system default
// while it is missing (with one notice), and on it again once it is back; a new AudioKit
// plays on what the routing opened.

#include <gtest/gtest.h>
#include <sndfile.h>

#include "AudioKit.h"
#include "AudioOutput.h"
#include "OutputDevices.h"
#include "player_fixtures.h"

using namespace srk::playertest;

namespace {

// A sound system whose devices come and go as the test says; every open is recorded and
// gives a null output pulled by hand.
struct FakeDevices : OutputDeviceList {
    std::vector<std::string> present;
    std::vector<std::string> refusing;  // present, but their open fails
    std::vector<std::string> opened;    // "" for the default
    AudioOutput *last = nullptr;

    std::vector<std::string> names() override { return present; }
    std::unique_ptr<AudioOutput> open(const std::string &name) override {
        if (std::find(refusing.begin(), refusing.end(), name) != refusing.end()) return nullptr;
        opened.push_back(name);
        auto out = std::make_unique<NullOutput>(48000.0, 2, NullOutput::Mode::Manual);
        last = out.get();
        return out;
    }
};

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
    FakeDevices devices;
    std::vector<std::string> notices;
};

}  // namespace

TEST_F(OutputDevicesTest, AChosenDeviceThatVanishesFallsBackOnceAndIsUsedAgainWhenBack) {
    const std::string usb = "Scarlett 2i2 USB: Audio (hw:1,0) (ALSA)";
    devices.present = {"default (ALSA)", usb, "system (JACK Audio Connection Kit)"};

    // Nothing chosen: the default, no notice.
    ASSERT_TRUE(OutputRouting::openOutput());
    OutputRouting::setChosenDevice(usb);
    ASSERT_TRUE(OutputRouting::openOutput());
    EXPECT_EQ(devices.opened, (std::vector<std::string>{"", usb}));
    EXPECT_TRUE(notices.empty());

    // Unplugged: every new sound plays on the default; the user is told once.
    devices.present = {"default (ALSA)", "system (JACK Audio Connection Kit)"};
    ASSERT_TRUE(OutputRouting::openOutput());
    ASSERT_TRUE(OutputRouting::openOutput());
    EXPECT_EQ(devices.opened, (std::vector<std::string>{"", usb, "", ""}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(usb), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("system default"), std::string::npos) << notices[0];
    EXPECT_TRUE(OutputRouting::fellBack());
    EXPECT_EQ(OutputRouting::chosenDevice(), usb) << "the choice is kept";

    // Plugged in again: the next sound is on it, and the user is told.
    devices.present.push_back(usb);
    ASSERT_TRUE(OutputRouting::openOutput());
    EXPECT_EQ(devices.opened.back(), usb);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find("again"), std::string::npos) << notices[1];
    EXPECT_FALSE(OutputRouting::fellBack());
}

TEST_F(OutputDevicesTest, ADeviceThatIsListedButDoesNotOpenFallsBackAndNothingOpenGivesNull) {
    const std::string jack = "system (JACK Audio Connection Kit)";
    devices.present = {"default (ALSA)", jack};
    devices.refusing = {jack};  // the JACK server went away after PortAudio listed it
    OutputRouting::setChosenDevice(jack);
    ASSERT_TRUE(OutputRouting::openOutput());
    EXPECT_EQ(devices.opened, (std::vector<std::string>{""}));
    EXPECT_EQ(notices.size(), 1u);

    // Choosing the default again is no fallback and tells nothing.
    OutputRouting::setChosenDevice(std::string());
    EXPECT_FALSE(OutputRouting::fellBack());
    devices.refusing = {jack, ""};
    EXPECT_FALSE(OutputRouting::openOutput()) << "no device opens at all";
    EXPECT_EQ(notices.size(), 1u);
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
    EXPECT_EQ(kit->outputUnit(), devices.last);

    devices.refusing = {"pulse (ALSA)", ""};
    auto silent = AudioKit::initWithContentsOfFile(path);
    ASSERT_TRUE(silent);
    EXPECT_NE(silent->outputUnit(), nullptr);
    EXPECT_EQ(devices.opened.size(), 1u);
}
