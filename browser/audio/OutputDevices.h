#pragma once
// The output devices a sound can play on, and the user's choice among them.
//
// Devices are known by their names as the sound system gives them, with the host API in
// brackets ("system (JACK Audio Connection Kit)", "pulse (ALSA)"); the empty name stands for
// the system default. The choice is kept by name, so that it survives a device that is
// unplugged for a while: while the chosen device is missing (or does not open) sounds play
// on the system default and the notice handler is told once; once the device is back, the
// next sound plays on it again and the handler is told that too.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioOutput;

class OutputDeviceList {
public:
    virtual ~OutputDeviceList() = default;
    // The names of the output devices present now, in the sound system's order.
    virtual std::vector<std::string> names() = 0;
    // Opens an output on the named device, or on the system default for an empty name;
    // null when it does not open.
    virtual std::unique_ptr<AudioOutput> open(const std::string &name) = 0;
};

class OutputRouting {
public:
    // The devices the sounds are opened on; null puts back the sound system's own list
    // (PortAudio). Tests install a list of their own. Main thread.
    static void setDeviceList(OutputDeviceList *list);
    static OutputDeviceList &deviceList();

    // The chosen device by name; empty: the system default. Main thread.
    static void setChosenDevice(const std::string &name);
    static std::string chosenDevice();

    // Told, on the main thread, when sounds leave the chosen device for the default and when
    // they come back to it, with a sentence for the user.
    using NoticeHandler = std::function<void(const std::string &text)>;
    static void setNoticeHandler(NoticeHandler handler);

    // Opens an output for a new sound: on the chosen device when it is present and opens,
    // else on the system default; null when neither opens. Main thread.
    static std::unique_ptr<AudioOutput> openOutput();

    // True while sounds play on the default in place of a chosen device that is missing.
    static bool fellBack();
};
