#pragma once
// A sound device through PortAudio (its ALSA devices, with PulseAudio or PipeWire behind the
// default one, and JACK when a JACK server runs): float frames pulled by PortAudio's callback
// thread, the device's default rate and at most two channels.
//
// PortAudio is started once per process, quietly: ALSA's and JACK's libraries print what
// they find while PortAudio probes them (dozens of lines for a normal machine), which is
// not for the user's terminal; a JACK server is never started by the probing.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AudioOutput.h"

class PortAudioOutput : public AudioOutput {
public:
    // Opens a stream on the default output device; null when PortAudio finds none or the
    // stream does not open. Client thread.
    static std::unique_ptr<PortAudioOutput> OpenDefault();
    // Opens a stream on the output device of that name (as DeviceNames gives it), or on the
    // default device for an empty name; null when there is no such device or it does not
    // open. Client thread.
    static std::unique_ptr<PortAudioOutput> Open(const std::string &name);
    // The output devices PortAudio found when it started (or was last refreshed):
    // "NAME (HOST API)". Client thread.
    static std::vector<std::string> DeviceNames();
    // Reads the devices again: PortAudio sees a device plugged in (or a JACK server
    // started) after it started only when it starts again, which would close every open
    // stream. Refused (false) while a stream is open. Client thread.
    static bool RefreshDevices();
    // True when the sound cards or JACK servers of this machine changed since PortAudio
    // last read its devices: a cheap look (the kernel's card list, JACK's server sockets)
    // that says whether a refresh may find something new. Client thread.
    static bool DevicesMayHaveChanged();
    // Streams open now in this process. Client thread.
    static int OpenStreams();
    // True while a stream of a device that went away is still being closed (PortAudio may
    // wait minutes for a JACK server that is gone): no refresh can happen until it is.
    static bool ClosingStreams();
    // The host API of the device the stream plays on ("ALSA", "JACK Audio Connection Kit").
    std::string HostApiName() const;
    ~PortAudioOutput() override;

    AudioDataFormat StreamFormat() const override { return mFormat; }
    SrkStatus Start() override;
    SrkStatus Stop() override;

    // The output latency the device reports for the open stream, in seconds: how long a
    // frame handed to the callback takes to be heard. Client thread.
    double OutputLatency() const override;
    // False once the stream stopped being called while it should run (the device went
    // away, the JACK server stopped).
    bool IsAlive() const override;
    // True when underruns since the stream was opened made the latency asked for grow:
    // opened again it asks for more (never on JACK, whose server sets the latency).
    bool WantsReopen() const override;

    // The latency new streams ask for: the lowest that plays without dropouts on a sound
    // server (20 ms), doubled after each underrun up to a quarter of a second, and never
    // below what the device reports as safe. Process-wide; any thread.
    static double RequestedLatency();
    static constexpr double kLowestLatency = 0.020;
    static constexpr double kHighestLatency = 0.250;
    // Notes an underrun as the callback does (tests). Real-time safe.
    static void NoteUnderrun();

private:
    PortAudioOutput() = default;
    static std::unique_ptr<PortAudioOutput> OpenDevice(int device);
    // Opens mStream on the device at the requested latency. Client thread.
    bool OpenStream();
    static int Callback(const void *input, void *output, unsigned long frames,
                        const struct PaStreamCallbackTimeInfo *timeInfo, unsigned long statusFlags,
                        void *userData);

    // What PortAudio's callback is given: kept apart from the output, so that a stream
    // handed to a closing thread (its JACK server seemed gone) never calls into an output
    // that was freed meanwhile, should the server wake up before the stream is aborted.
    struct CallbackLink {
        std::atomic<PortAudioOutput *> output{nullptr};
        std::atomic<bool> inside{false};  // a callback runs
        uint32_t channels = 0;
    };
    int Pull(float *output, unsigned long frames, unsigned long statusFlags);

    std::unique_ptr<CallbackLink> mLink = std::make_unique<CallbackLink>();
    void *mStream = nullptr;
    int mDevice = -1;
    AudioDataFormat mFormat;
    // The underrun count when the stream was opened: a Start after further underruns opens
    // the stream again at the grown latency.
    unsigned mUnderrunsAtOpen = 0;
    double mLatencyAtOpen = 0.0;
    // The stream plays through JACK, as found when it was opened (the device's host API stays
    // the same while a stream is open: PortAudio's device list is only read again with none
    // open). Only JACK's streams go quiet when their server goes away without PortAudio
    // noticing, and only JACK's latency is not the stream's to ask for.
    bool mOnJack = false;
    // After a stop asked for from the callback: silent frames rendered so far, and how
    // many it takes for the frames already handed to the device to be heard.
    uint64_t mDrainedFrames = 0;
    uint64_t mDrainTarget = 0;
    // When the stream was last started and when its callback last ran (steady clock, ns).
    int64_t mStartedAt = 0;
    std::atomic<int64_t> mLastCallback{0};
};
