#pragma once
// One device output kept open and running across sounds, each sound being a voice mixed
// into it. Opening and closing a device stream is slow on some host APIs (tens of
// milliseconds on JACK), so a click must not do either: the stream is opened once, plays
// silence while no voice plays, and a new sound only installs its render callback on a
// voice and marks the voice running, which the device's next callback picks up.
//
// Real-time rules: the device callback (Mix) takes no lock, allocates nothing and touches
// no disk. Voices sit in a fixed table of atomic pointers; a voice leaves the table on the
// client thread, which then waits for a mix that may still hold the pointer to return
// (one pass of the callback, not one period), so the voice and what it plays are freed
// off the audio thread.
//
// The device is closed when no voice played for a while (CloseIfIdle) or on request
// (Close: before the device list is read again), and opened again by the next Prepare or
// Start of a voice. A sound that the device stops (its stream died, or it did not open again
// after a device list refresh) is told through its voice's lost handler, with the output's
// lost text, once the output is in order again. Its format is the device's own: files of another rate or channel count
// are converted by each voice's player, never by reopening the device.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AudioOutput.h"

class SharedOutput : public std::enable_shared_from_this<SharedOutput> {
public:
    // Opens the device stream (stopped); null when it does not open. Client thread.
    using Opener = std::function<std::unique_ptr<AudioOutput>()>;
    // lostText: what the sounds it stops by itself are told (AudioOutput::SetLostHandler).
    static std::shared_ptr<SharedOutput> Create(Opener opener,
                                                std::string lostText = "The output device was lost.");
    ~SharedOutput();
    SharedOutput(const SharedOutput &) = delete;
    SharedOutput &operator=(const SharedOutput &) = delete;

    // Voices playing at once at most (the sound, the interface sounds, the tap pad's).
    static constexpr size_t kMaxVoices = 32;

    // Opens and starts the device unless it runs (closed while idle, or its stream died).
    // Client thread.
    SrkStatus Prepare();
    // Opens the device again when it ran dry since it opened and would now ask for a larger
    // latency, while no sound plays; true when it did. Not done by a click (closing a
    // stream can take tens of milliseconds) but by the upkeep. Client thread.
    bool ReopenIfOutgrown();
    // A new voice on this device (stopped, volume 1); null when every voice slot is taken.
    // The voice keeps this output alive. Client thread.
    std::unique_ptr<AudioOutput> NewVoice();

    // Closes the device when its stream died (the device went away, the JACK server
    // stopped); the sounds that played on it are told. True when it did. Client thread.
    bool CloseIfDead();
    // Closes the device when no voice plays and none started for idleSeconds; true when it
    // closed it. Client thread.
    bool CloseIfIdle(double idleSeconds);
    // Closes the device now; voices that play are stopped, and told. Client thread.
    void Close();
    // Closes the device now but leaves the voices as they are: the next Prepare opens it
    // again and the sounds that played go on from where they were (a device list refresh).
    // A device that does not open again, or opens at another format, stops them. Client
    // thread.
    void Suspend();
    // Closes the device for good: its voices no longer play (their device list is gone).
    // Client thread.
    void Retire();

    bool IsOpen() const { return mDevice != nullptr; }
    bool AnyVoicePlaying() const;
    // The device stream (null while closed), and the format it was last opened at.
    AudioOutput *Device() const { return mDevice.get(); }
    AudioDataFormat Format() const { return mFormat; }
    // How many times the device stream was opened (benchmarks, tests).
    unsigned OpenCount() const { return mOpenCount; }

    // Every shared output alive in the process, oldest first. Client thread.
    static std::vector<std::shared_ptr<SharedOutput>> AllAlive();

private:
    class Voice;
    SharedOutput(Opener opener, std::string lostText);
    SrkStatus PrepareDevice();
    void CloseDevice();
    // Tells the voices stopped by StopAllVoices. Called once this output is in order again,
    // since a handler may start another sound on it. Client thread.
    void TellStoppedVoices();
    static SrkStatus Mix(void *context, float *data, uint32_t frames);
    // Returns once a mix that was running when called has returned. Client thread.
    void WaitForMixToLeave() const;
    void NoteBusy() { mLastBusy = std::chrono::steady_clock::now(); }
    void Release(size_t slot);
    void StopAllVoices();

    Opener mOpener;
    std::string mLostText;
    std::unique_ptr<AudioOutput> mDevice;
    AudioDataFormat mFormat;
    unsigned mOpenCount = 0;
    std::chrono::steady_clock::time_point mLastBusy;
    std::array<std::atomic<Voice *>, kMaxVoices> mVoices{};
    std::array<std::atomic<bool>, kMaxVoices> mTaken{};
    // Odd while a mix runs: a waiter sees it change once the mix that held a voice returns.
    std::atomic<uint64_t> mMixPasses{0};
    // The mix renders each voice here before adding it in (kScratchFrames x channels floats).
    std::vector<float> mScratch;
};
