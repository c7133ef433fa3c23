#include "OutputDevices.h"

#include <algorithm>
#include <map>

#include "AudioOutput.h"
#include "PortAudioOutput.h"
#include "SharedOutput.h"

namespace {

class PortAudioDeviceList : public OutputDeviceList {
public:
    std::vector<std::string> names() override { return PortAudioOutput::DeviceNames(); }
    std::unique_ptr<AudioOutput> open(const std::string &name) override { return PortAudioOutput::Open(name); }
    bool refresh() override { return PortAudioOutput::RefreshDevices(); }
    bool mayHaveChanged() override { return PortAudioOutput::DevicesMayHaveChanged(); }
    bool busy() override { return PortAudioOutput::ClosingStreams(); }
};

struct Routing {
    OutputDeviceList *list = nullptr;
    std::string chosen;
    OutputRouting::NoticeHandler notice;
    bool fellBack = false;
    // The devices kept open, by name ("" for the default): the chosen one and the default.
    std::map<std::string, std::shared_ptr<SharedOutput>> kept;
};

Routing &routing() {
    static Routing r;
    return r;
}

void tell(const std::string &text) {
    if (routing().notice) routing().notice(text);
}

// The kept output of a device, made on first use; the device opens at its Prepare.
SharedOutput &kept(const std::string &name) {
    std::shared_ptr<SharedOutput> &out = routing().kept[name];
    if (!out) {
        // A sound whose device dies is stopped and told this (the window's status line).
        const std::string lost = name.empty()
            ? std::string("Playback stopped: the output device went away.")
            : "Playback stopped: the output device \"" + name +
                  "\" went away. The next sound plays on the system default while it is missing.";
        out = SharedOutput::Create([name] { return OutputRouting::deviceList().open(name); }, lost);
    }
    return *out;
}

// A voice on the device, opening (or reopening) it as needed; null when it does not open.
std::unique_ptr<AudioOutput> voiceOn(const std::string &name) {
    SharedOutput &out = kept(name);
    if (out.Prepare() != kSrkNoErr) return nullptr;
    return out.NewVoice();
}

// Lets go of a kept device (it closes once the last voice on it is gone).
void forget(const std::string &name) {
    auto &m = routing().kept;
    auto it = m.find(name);
    if (it == m.end()) return;
    if (!it->second->AnyVoicePlaying()) it->second->Close();
    m.erase(it);
}

}  // namespace

void OutputRouting::setDeviceList(OutputDeviceList *list) {
    // Devices opened on the previous list go with it; sounds made on them no longer play.
    for (const auto &out : SharedOutput::AllAlive()) out->Retire();
    routing().kept.clear();
    routing().list = list;
}

OutputDeviceList &OutputRouting::deviceList() {
    static PortAudioDeviceList portAudio;
    return routing().list ? *routing().list : portAudio;
}

void OutputRouting::setChosenDevice(const std::string &name) {
    Routing &r = routing();
    if (r.chosen != name) {
        r.fellBack = false;
        // The device chosen before is no longer kept open for the next sounds.
        if (!r.chosen.empty()) forget(r.chosen);
    }
    r.chosen = name;
}

std::string OutputRouting::chosenDevice() { return routing().chosen; }

void OutputRouting::setNoticeHandler(NoticeHandler handler) { routing().notice = std::move(handler); }

bool OutputRouting::fellBack() { return routing().fellBack; }

std::unique_ptr<AudioOutput> OutputRouting::openOutput() {
    Routing &r = routing();
    OutputDeviceList &list = deviceList();
    if (!r.chosen.empty()) {
        const std::vector<std::string> present = list.names();
        if (std::find(present.begin(), present.end(), r.chosen) != present.end()) {
            if (std::unique_ptr<AudioOutput> out = voiceOn(r.chosen)) {
                if (r.fellBack) {
                    r.fellBack = false;
                    tell("Playing on \"" + r.chosen + "\" again.");
                }
                return out;
            }
        }
        // Gone from the list or not opening: not kept open meanwhile.
        forget(r.chosen);
        if (!r.fellBack) {
            r.fellBack = true;
            tell("The output device \"" + r.chosen + "\" is not available; playing on the system default.");
        }
    }
    return voiceOn(std::string());
}

bool OutputRouting::refreshDevices() {
    if (deviceList().busy()) return false;
    // Every device closes for the refresh (PortAudio reads its devices only when no stream
    // is open); a sound that plays pauses for that time and goes on when its device opens
    // again.
    const std::vector<std::shared_ptr<SharedOutput>> outs = SharedOutput::AllAlive();
    for (const auto &out : outs) out->Suspend();
    const bool refreshed = deviceList().refresh();
    // The kept devices, and those with a sound that plays, open again now (refreshed or
    // not), so that neither the sound nor the next click waits for them.
    for (const auto &out : outs) {
        bool isKept = false;
        for (const auto &[name, kept] : routing().kept) isKept = isKept || kept == out;
        if (isKept || out->AnyVoicePlaying()) out->Prepare();
    }
    return refreshed;
}

void OutputRouting::maintain(double idleSeconds) {
    // A device whose stream died is closed first: its sounds end and are told why.
    for (const auto &out : SharedOutput::AllAlive())
        if (!out->CloseIfDead() && !out->CloseIfIdle(idleSeconds)) out->ReopenIfOutgrown();
    Routing &r = routing();
    if (r.fellBack && !r.chosen.empty() && deviceList().mayHaveChanged()) refreshDevices();
}

void OutputRouting::closeDevices() {
    for (const auto &out : SharedOutput::AllAlive()) out->Close();
}
