#pragma once
// The output devices a sound can play on, and the user's choice among them.
//
// Devices are known by their names as the sound system gives them, with the host API in
// brackets ("system (JACK Audio Connection Kit)", "pulse (ALSA)"); the empty name stands for
// the system default. The choice is kept by name, so that it survives a device that is
// unplugged for a while: while the chosen device is missing (or does not open) sounds play
// on the system default and the notice handler is told once; once the device is back, the
// next sound plays on it again and the handler is told that too.
//
// Each device in use is kept open and running across sounds (SharedOutput): a new sound is a
// voice on it, so a click does not wait for a device stream to open or close. A device that
// played nothing for a while is closed by maintain().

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
    // Reads the list again, so that names() includes devices plugged in since; only while
    // no output opened on the list is open (false, list unchanged, otherwise).
    virtual bool refresh() { return true; }
    // True when a refresh may find a change (cheap; called every few seconds).
    virtual bool mayHaveChanged() { return false; }
    // True while an output that cannot be closed now (a vanished device's) keeps a refresh
    // from happening: the devices kept open are then left alone.
    virtual bool busy() { return false; }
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

    // Opens an output for a new sound: a voice on the chosen device when it is present and
    // opens, else on the system default; null when neither opens. The device stays open
    // for the sounds after it. Main thread.
    static std::unique_ptr<AudioOutput> openOutput();

    // True while sounds play on the default in place of a chosen device that is missing.
    static bool fellBack();

    // Reads the device list again (the preferences' list is shown, a missing chosen device
    // may be back): every device is closed first and the kept ones open again; a sound that
    // plays pauses meanwhile (a fraction of a second) and goes on. False when the list could
    // not be read again (a vanished device's stream is still closing). Main thread.
    static bool refreshDevices();

    // Every second or so, on the main thread: closes the devices whose stream died (their
    // sounds end, told why: AudioKitDelegate::soundWasCutOff), closes those that played nothing for
    // idleSeconds, opens again at a larger latency those that ran dry, and while the chosen device is missing reads the list again when the
    // machine's devices changed, so that the next sound finds it back.
    static void maintain(double idleSeconds = kIdleCloseSeconds);
    static constexpr double kIdleCloseSeconds = 300.0;

    // Closes every device kept open (at exit, before the device list goes). Main thread.
    static void closeDevices();
};
