#include "PortAudioOutput.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}
void QuietJack(const char *) {}

// ALSA's library reports every device it cannot open (the surround and modem devices of its
// configuration, the JACK plugin without a server) and JACK's every server it cannot reach;
// PortAudio turns both into its own error codes, so the texts are dropped. A JACK server is
// used when one runs and never started for a probe.
void QuietenSoundLibraries() {
    ::setenv("JACK_NO_START_SERVER", "1", 0);
    snd_lib_error_set_handler(&QuietAlsa);
    jack_set_error_function(&QuietJack);
    jack_set_info_function(&QuietJack);
}

// PortAudio's ALSA support writes the calls that fail while it probes a device ("Expression
// '...' failed in 'src/hostapi/alsa/pa_linux_alsa.c'") straight to standard error, with no
// way to turn that off; the probe runs with standard error pointed at /dev/null. It runs
// once, on the main thread, before the first sound: nothing else of the program writes then.
class StandardErrorMuted {
public:
    StandardErrorMuted() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~StandardErrorMuted() {
        std::fflush(stderr);
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StandardErrorMuted(const StandardErrorMuted &) = delete;
    StandardErrorMuted &operator=(const StandardErrorMuted &) = delete;

private:
    int saved_ = -1;
};

// The machine's sound cards and JACK servers, as the kernel's card list and JACK's server
// sockets show them: when this changes, PortAudio's device list may be out of date.
std::string DeviceSignature() {
    std::string sig;
    if (FILE *cards = std::fopen("/proc/asound/cards", "re")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, cards)) > 0) sig.append(buf, n);
        std::fclose(cards);
    }
    // A JACK server listens in a folder of /dev/shm named jack_SERVER_UID_...; its clients'
    // semaphores (jack_sem.*) come and go with every client and are not servers.
    std::vector<std::string> servers;
    if (DIR *dir = ::opendir("/dev/shm")) {
        while (const dirent *e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("jack_", 0) == 0 && name.rfind("jack_sem", 0) != 0) servers.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(servers.begin(), servers.end());
    for (const std::string &s : servers) sig += "\n" + s;
    return sig;
}

// PortAudio is initialised on first use and stays up: scanning the devices takes tens to
// hundreds of milliseconds, which must not happen at every new sound. It starts again only
// for a refresh of the device list, while no stream is open.
struct PortAudioState {
    bool tried = false;
    bool up = false;
    std::string signature;  // DeviceSignature() when the devices were last read
};
PortAudioState &paState() {
    static PortAudioState state;
    return state;
}

std::atomic<int> gOpenStreams{0};
// Streams of vanished devices still being closed on a thread of their own.
std::atomic<int> gClosingStreams{0};

bool StartPortAudio() {
    QuietenSoundLibraries();
    PaError err;
    paState().signature = DeviceSignature();
    {
        const StandardErrorMuted muted;
        err = Pa_Initialize();
    }
    // PortAudio's JACK support installs its own error function while it starts.
    jack_set_error_function(&QuietJack);
    if (err != paNoError) std::fprintf(stderr, "Pa_Initialize:%s\n", Pa_GetErrorText(err));
    paState().up = err == paNoError;
    return paState().up;
}

bool PortAudioReady() {
    PortAudioState &state = paState();
    if (!state.tried) {
        state.tried = true;
        StartPortAudio();
    }
    return state.up;
}

int64_t SteadyNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Underruns seen by any stream's callback; each one doubles the latency of the streams
// opened (or started again) after it.
std::atomic<unsigned> gUnderruns{0};

}  // namespace

void PortAudioOutput::NoteUnderrun() { gUnderruns.fetch_add(1, std::memory_order_relaxed); }

double PortAudioOutput::RequestedLatency() {
    const unsigned doublings = std::min(gUnderruns.load(std::memory_order_relaxed), 8u);
    return std::min(kLowestLatency * double(1u << doublings), kHighestLatency);
}

static std::string DeviceName(PaDeviceIndex device) {
    const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
    if (!info || !info->name) return std::string();
    const PaHostApiInfo *api = Pa_GetHostApiInfo(info->hostApi);
    return std::string(info->name) + " (" + (api && api->name ? api->name : "?") + ")";
}

std::vector<std::string> PortAudioOutput::DeviceNames() {
    std::vector<std::string> names;
    if (!PortAudioReady()) return names;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (info && info->maxOutputChannels > 0) names.push_back(DeviceName(i));
    }
    return names;
}

int PortAudioOutput::OpenStreams() { return gOpenStreams.load(); }

bool PortAudioOutput::ClosingStreams() { return gClosingStreams.load() > 0; }

bool PortAudioOutput::DevicesMayHaveChanged() {
    if (!paState().tried) return false;
    return DeviceSignature() != paState().signature;
}

bool PortAudioOutput::RefreshDevices() {
    if (gOpenStreams.load() > 0) return false;
    PortAudioState &state = paState();
    if (state.up) {
        // With JACK among the host APIs this closes PortAudio's own JACK client (tens of ms).
        const StandardErrorMuted muted;
        Pa_Terminate();
        state.up = false;
    }
    state.tried = true;
    return StartPortAudio();
}

std::string PortAudioOutput::HostApiName() const {
    const PaDeviceInfo *info = mDevice >= 0 ? Pa_GetDeviceInfo(mDevice) : nullptr;
    const PaHostApiInfo *api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    return api && api->name ? api->name : std::string();
}

std::unique_ptr<PortAudioOutput> PortAudioOutput::OpenDefault() { return Open(std::string()); }

std::unique_ptr<PortAudioOutput> PortAudioOutput::Open(const std::string &name) {
    if (!PortAudioReady()) return nullptr;
    if (name.empty()) return OpenDevice(Pa_GetDefaultOutputDevice());
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (info && info->maxOutputChannels > 0 && DeviceName(i) == name) return OpenDevice(i);
    }
    return nullptr;
}

std::unique_ptr<PortAudioOutput> PortAudioOutput::OpenDevice(int device) {
    if (device == paNoDevice || device < 0) return nullptr;
    const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 1) return nullptr;
    const int channels = std::min(info->maxOutputChannels, 2);
    const double rate = info->defaultSampleRate > 0 ? info->defaultSampleRate : 44100.0;

    std::unique_ptr<PortAudioOutput> out(new PortAudioOutput);
    out->mDevice = device;
    out->mFormat = SrkFloatFormat(rate, uint32_t(channels));
    if (!out->OpenStream()) return nullptr;
    return out;
}

bool PortAudioOutput::OpenStream() {
    const PaDeviceInfo *info = Pa_GetDeviceInfo(mDevice);
    if (!info) return false;
    PaStreamParameters params{};
    params.device = mDevice;
    params.channelCount = int(mFormat.channelsPerFrame);
    params.sampleFormat = paFloat32;
    // A click is heard after the stream's latency: ask for the lowest that plays cleanly on
    // a sound server, grown after underruns, never below what the device calls safe.
    mUnderrunsAtOpen = gUnderruns.load(std::memory_order_relaxed);
    mLatencyAtOpen = RequestedLatency();
    const PaHostApiInfo *api = Pa_GetHostApiInfo(info->hostApi);
    mOnJack = api && api->type == paJACK;
    params.suggestedLatency = std::max(info->defaultLowOutputLatency, RequestedLatency());
    mLink->channels = mFormat.channelsPerFrame;
    mLink->output.store(this, std::memory_order_seq_cst);
    PaStream *stream = nullptr;
    const PaError err = Pa_OpenStream(&stream, nullptr, &params, mFormat.sampleRate, paFramesPerBufferUnspecified,
                                      paNoFlag, &PortAudioOutput::Callback, mLink.get());
    if (err != paNoError) {
        std::fprintf(stderr, "Pa_OpenStream:%s\n", Pa_GetErrorText(err));
        return false;
    }
    mStream = stream;
    gOpenStreams.fetch_add(1);
    // A sound that ends is followed by silence until the device has played what it holds.
    mDrainTarget = uint64_t(OutputLatency() * mFormat.sampleRate) + 4096;
    return true;
}

double PortAudioOutput::OutputLatency() const {
    const PaStreamInfo *streamInfo = mStream ? Pa_GetStreamInfo(mStream) : nullptr;
    return streamInfo ? streamInfo->outputLatency : 0.0;
}

bool PortAudioOutput::IsAlive() const {
    if (!mStream) return false;
    // Stopped on purpose (or ended after its sound): not dead.
    if (!mRunning.load() || mStopRequested.load()) return true;
    if (Pa_IsStreamActive(mStream) != 1) return false;
    // A JACK stream that was started a while ago and whose callback has not run for as
    // long lost its server without PortAudio noticing. Other host APIs report a lost
    // device as an inactive stream, and a sound server may leave a stream unfed for
    // seconds on a busy machine: only JACK's silence counts.
    if (!mOnJack) return true;
    constexpr int64_t kSilentLimit = 3000000000LL;
    const int64_t now = SteadyNanoseconds();
    const int64_t last = std::max(mLastCallback.load(std::memory_order_relaxed), mStartedAt);
    return now - last < kSilentLimit;
}

bool PortAudioOutput::WantsReopen() const {
    if (!mStream || !(RequestedLatency() > mLatencyAtOpen)) return false;
    // A JACK server's latency is its own period, whatever a stream asks for.
    return !mOnJack;
}

PortAudioOutput::~PortAudioOutput() {
    if (!mStream) return;
    if (mOnJack && !IsAlive()) {
        // A JACK stream whose server went away mid-stream: PortAudio waits for a server
        // that is gone to acknowledge the stop (up to ten minutes). It is closed on a
        // thread of its own, so that the next sound goes to the default at once; it counts
        // as open until then (no device list refresh meanwhile). A server that was only
        // stalled may call the stream again before the abort: its callback finds no output.
        // Other host APIs report a lost device as a stream that ended, which closes at once
        // here: closing it on another thread would edit PortAudio's list of open streams
        // while this thread opens the next one.
        mLink->output.store(nullptr, std::memory_order_seq_cst);
        while (mLink->inside.load(std::memory_order_seq_cst)) std::this_thread::yield();
        gClosingStreams.fetch_add(1);
        std::thread([stream = mStream, link = std::move(mLink)] {
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
            gOpenStreams.fetch_sub(1);
            gClosingStreams.fetch_sub(1);
        }).detach();
        return;
    }
    Pa_AbortStream(mStream);
    Pa_CloseStream(mStream);
    gOpenStreams.fetch_sub(1);
}

int PortAudioOutput::Callback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                              PaStreamCallbackFlags flags, void *userData) {
    auto *link = static_cast<CallbackLink *>(userData);
    // Set before the output is read (both sequentially consistent): an output that lets go
    // of its stream and then sees no callback inside is never reached by a later one.
    link->inside.store(true, std::memory_order_seq_cst);
    PortAudioOutput *self = link->output.load(std::memory_order_seq_cst);
    int result = paAbort;
    if (self)
        result = self->Pull(static_cast<float *>(output), frames, flags);
    else
        std::fill_n(static_cast<float *>(output), size_t(frames) * link->channels, 0.0f);
    link->inside.store(false, std::memory_order_seq_cst);
    return result;
}

int PortAudioOutput::Pull(float *output, unsigned long frames, unsigned long flags) {
    mLastCallback.store(SteadyNanoseconds(), std::memory_order_relaxed);
    if (flags & paOutputUnderflow) NoteUnderrun();
    Render(output, uint32_t(frames), mFormat.channelsPerFrame);
    // A stop asked for from inside the callback (the sound ended) ends the stream once the
    // device has played what it was already given: ending it at once would drop the
    // sound's last tenth of a second still in the device's buffer.
    if (!mStopRequested.load(std::memory_order_acquire)) {
        mDrainedFrames = 0;
        return paContinue;
    }
    mDrainedFrames += frames;
    return mDrainedFrames >= mDrainTarget ? paComplete : paContinue;
}

SrkStatus PortAudioOutput::Start() {
    if (mRunning.load() && !mStopRequested.load() && Pa_IsStreamActive(mStream) == 1) return kSrkNoErr;
    // A stream that ended itself from its callback (or is still playing out the end of
    // the last sound) is not stopped yet: stop it at once, the new sound replaces it.
    if (Pa_IsStreamStopped(mStream) == 0) Pa_AbortStream(mStream);
    if (gUnderruns.load(std::memory_order_relaxed) != mUnderrunsAtOpen) {
        // The device ran dry since this stream was opened: open it again at the grown
        // latency (the callback is not running; the stream is stopped).
        PaStream *old = mStream;
        mStream = nullptr;
        Pa_CloseStream(old);
        gOpenStreams.fetch_sub(1);
        if (!OpenStream()) return kSrkOutputFailed;
    }
    mStopRequested = false;
    mStartedAt = SteadyNanoseconds();
    const PaError err = Pa_StartStream(mStream);
    if (err != paNoError) {
        std::fprintf(stderr, "Pa_StartStream:%s\n", Pa_GetErrorText(err));
        return kSrkOutputFailed;
    }
    mRunning = true;
    return kSrkNoErr;
}

SrkStatus PortAudioOutput::Stop() {
    // Stopping a stream whose device went away would wait for it; the destructor lets it go.
    if (!AudioOutput::InRenderCallback() && !IsAlive()) return kSrkNoErr;
    mStopRequested = true;
    if (AudioOutput::InRenderCallback()) return kSrkNoErr;
    mRunning = false;
    // Abort rather than drain: a stopped sound should go quiet at once.
    if (Pa_IsStreamStopped(mStream) == 0) Pa_AbortStream(mStream);
    return kSrkNoErr;
}
