#include "OutputDevices.h"

#include <algorithm>

#include "AudioOutput.h"
#include "PortAudioOutput.h"

namespace {

class PortAudioDeviceList : public OutputDeviceList {
public:
    std::vector<std::string> names() override { return PortAudioOutput::DeviceNames(); }
    std::unique_ptr<AudioOutput> open(const std::string &name) override { return PortAudioOutput::Open(name); }
};

struct Routing {
    OutputDeviceList *list = nullptr;
    std::string chosen;
    OutputRouting::NoticeHandler notice;
    bool fellBack = false;
};

Routing &routing() {
    static Routing r;
    return r;
}

void tell(const std::string &text) {
    if (routing().notice) routing().notice(text);
}

}  // namespace

void OutputRouting::setDeviceList(OutputDeviceList *list) { routing().list = list; }

OutputDeviceList &OutputRouting::deviceList() {
    static PortAudioDeviceList portAudio;
    return routing().list ? *routing().list : portAudio;
}

void OutputRouting::setChosenDevice(const std::string &name) {
    if (routing().chosen != name) routing().fellBack = false;
    routing().chosen = name;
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
            if (std::unique_ptr<AudioOutput> out = list.open(r.chosen)) {
                if (r.fellBack) {
                    r.fellBack = false;
                    tell("Playing on \"" + r.chosen + "\" again.");
                }
                return out;
            }
        }
        if (!r.fellBack) {
            r.fellBack = true;
            tell("The output device \"" + r.chosen + "\" is not available; playing on the system default.");
        }
    }
    return list.open(std::string());
}
