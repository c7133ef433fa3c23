#pragma once
// The default sound device through PortAudio (ALSA, with PulseAudio or PipeWire behind it):
// float frames pulled by PortAudio's callback thread, the device's default rate and at most
// two channels.

#include <memory>

#include "AudioOutput.h"

class PortAudioOutput : public AudioOutput {
public:
    // Opens a stream on the default output device; null when PortAudio finds none or the
    // stream does not open. Client thread.
    static std::unique_ptr<PortAudioOutput> OpenDefault();
    ~PortAudioOutput() override;

    AudioDataFormat StreamFormat() const override { return mFormat; }
    SrkStatus Start() override;
    SrkStatus Stop() override;

    // The output latency the device reports for the open stream, in seconds: how long a
    // frame handed to the callback takes to be heard. Client thread.
    double OutputLatency() const;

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
    // Opens mStream on the default device at the requested latency. Client thread.
    bool OpenStream();
    static int Callback(const void *input, void *output, unsigned long frames,
                        const struct PaStreamCallbackTimeInfo *timeInfo, unsigned long statusFlags,
                        void *userData);

    void *mStream = nullptr;
    int mDevice = -1;
    AudioDataFormat mFormat;
    // The underrun count when the stream was opened: a Start after further underruns opens
    // the stream again at the grown latency.
    unsigned mUnderrunsAtOpen = 0;
    // After a stop asked for from the callback: silent frames rendered so far, and how
    // many it takes for the frames already handed to the device to be heard.
    uint64_t mDrainedFrames = 0;
    uint64_t mDrainTarget = 0;
};
