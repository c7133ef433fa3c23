#include "SharedOutput.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// Every shared output alive, for the device list's refresh (which must close them all).
std::mutex gAliveLock;
std::vector<std::weak_ptr<SharedOutput>> &alive() {
    static std::vector<std::weak_ptr<SharedOutput>> list;
    return list;
}

constexpr uint32_t kScratchFrames = 4096;

}  // namespace

// One sound on the shared device: an output of its own to the player (render callback,
// volume, start and stop), pulled by the device's mix while it runs.
class SharedOutput::Voice : public AudioOutput {
public:
    Voice(std::shared_ptr<SharedOutput> owner, size_t slot) : mOwner(std::move(owner)), mSlot(slot) {}
    ~Voice() override { mOwner->Release(mSlot); }

    AudioDataFormat StreamFormat() const override { return mOwner->Format(); }
    SrkStatus Prepare() override { return mOwner->Prepare(); }

    SrkStatus Start() override {
        if (!mOwner->IsOpen() || !mOwner->Device()->IsAlive()) {
            const AudioDataFormat prepared = mOwner->Format();
            const SrkStatus status = mOwner->Prepare();
            if (status != kSrkNoErr) return status;
            // The player was made for the format its Prepare saw: a device that came back in
            // another one between the two calls cannot take its frames.
            const AudioDataFormat now = mOwner->Format();
            if (now.channelsPerFrame != prepared.channelsPerFrame || now.sampleRate != prepared.sampleRate)
                return kSrkOutputFailed;
        }
        mOwner->NoteBusy();
        mStopRequested.store(false, std::memory_order_seq_cst);
        mRunning.store(true, std::memory_order_seq_cst);
        return kSrkNoErr;
    }

    SrkStatus Stop() override {
        mStopRequested.store(true, std::memory_order_seq_cst);
        // From the voice's own callback (the sound ended) the mix simply stops pulling it;
        // what was rendered already is played out by the device that keeps running.
        if (AudioOutput::InRenderCallback()) return kSrkNoErr;
        mRunning.store(false, std::memory_order_seq_cst);
        mOwner->WaitForMixToLeave();
        return kSrkNoErr;
    }

    double OutputLatency() const override {
        return mOwner->Device() ? mOwner->Device()->OutputLatency() : 0.0;
    }
    bool IsAlive() const override { return !mOwner->Device() || mOwner->Device()->IsAlive(); }

    // The mix's pull. Audio thread.
    void RenderInto(float *data, uint32_t frames, uint32_t channels) { Render(data, frames, channels); }

    // The device closed under the voice. A sound that was playing is to be told (by
    // TellIfStopped) once the output is in order again.
    void ForceStop() {
        if (IsRunning()) mMustTell = true;
        mStopRequested.store(true, std::memory_order_seq_cst);
        mRunning.store(false, std::memory_order_seq_cst);
    }
    // Client thread. The handler may end the voice's owner and with it the voice.
    void TellIfStopped(const std::string &reason) {
        if (!mMustTell) return;
        mMustTell = false;
        TellLost(reason);
    }

private:
    bool mMustTell = false;  // client thread only
    std::shared_ptr<SharedOutput> mOwner;
    size_t mSlot;
};

std::shared_ptr<SharedOutput> SharedOutput::Create(Opener opener, std::string lostText) {
    std::shared_ptr<SharedOutput> out(new SharedOutput(std::move(opener), std::move(lostText)));
    const std::lock_guard<std::mutex> hold(gAliveLock);
    auto &list = alive();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto &w) { return w.expired(); }), list.end());
    list.push_back(out);
    return out;
}

std::vector<std::shared_ptr<SharedOutput>> SharedOutput::AllAlive() {
    std::vector<std::shared_ptr<SharedOutput>> outs;
    const std::lock_guard<std::mutex> hold(gAliveLock);
    for (const auto &w : alive())
        if (auto s = w.lock()) outs.push_back(std::move(s));
    return outs;
}

SharedOutput::SharedOutput(Opener opener, std::string lostText)
    : mOpener(std::move(opener)), mLostText(std::move(lostText)), mLastBusy(std::chrono::steady_clock::now()) {}

// No voice outlives its output (each holds it): nobody is left to tell.
SharedOutput::~SharedOutput() { CloseDevice(); }

SrkStatus SharedOutput::Prepare() {
    const SrkStatus status = PrepareDevice();
    TellStoppedVoices();
    return status;
}

SrkStatus SharedOutput::PrepareDevice() {
    if (mDevice && mDevice->IsAlive()) return kSrkNoErr;
    if (mDevice) CloseDevice();
    std::unique_ptr<AudioOutput> device = mOpener ? mOpener() : nullptr;
    if (!device) {
        // Sounds left playing by a Suspend cannot go on.
        StopAllVoices();
        return kSrkOutputFailed;
    }
    // No mix runs while the device is closed: the format and the scratch buffer can change.
    const AudioDataFormat format = device->StreamFormat();
    if (mOpenCount > 0 && (format.sampleRate != mFormat.sampleRate || format.channelsPerFrame != mFormat.channelsPerFrame))
        StopAllVoices();  // their players convert to the old format
    mFormat = format;
    mScratch.assign(size_t(kScratchFrames) * std::max<uint32_t>(1, mFormat.channelsPerFrame), 0.0f);
    device->SetRenderCallback(&SharedOutput::Mix, this);
    if (device->Start() != kSrkNoErr) {
        device->SetRenderCallback(nullptr, nullptr);
        StopAllVoices();
        return kSrkOutputFailed;
    }
    mDevice = std::move(device);
    ++mOpenCount;
    NoteBusy();
    return kSrkNoErr;
}

std::unique_ptr<AudioOutput> SharedOutput::NewVoice() {
    for (size_t i = 0; i < kMaxVoices; ++i) {
        // A slot is taken before the voice is published in it, so two client threads never
        // publish into the same slot.
        bool taken = false;
        if (!mTaken[i].compare_exchange_strong(taken, true, std::memory_order_seq_cst)) continue;
        auto voice = std::make_unique<Voice>(shared_from_this(), i);
        mVoices[i].store(voice.get(), std::memory_order_seq_cst);
        return voice;
    }
    return nullptr;
}

void SharedOutput::Release(size_t slot) {
    mVoices[slot].store(nullptr, std::memory_order_seq_cst);
    WaitForMixToLeave();
    mTaken[slot].store(false, std::memory_order_seq_cst);
}

bool SharedOutput::AnyVoicePlaying() const {
    for (const auto &slot : mVoices) {
        const Voice *v = slot.load(std::memory_order_seq_cst);
        if (v && v->IsRunning()) return true;
    }
    return false;
}

bool SharedOutput::ReopenIfOutgrown() {
    if (!mDevice || !mDevice->WantsReopen() || AnyVoicePlaying()) return false;
    Close();
    return Prepare() == kSrkNoErr;
}

bool SharedOutput::CloseIfDead() {
    // A dead device is closed even while no sound plays: a stream that takes long to give
    // up (JACK's) starts to do so now rather than at the next click.
    if (!mDevice || mDevice->IsAlive()) return false;
    Close();
    return true;
}

bool SharedOutput::CloseIfIdle(double idleSeconds) {
    if (!mDevice) return false;
    if (AnyVoicePlaying()) {
        NoteBusy();
        return false;
    }
    if (std::chrono::steady_clock::now() - mLastBusy < std::chrono::duration<double>(idleSeconds)) return false;
    Close();
    return true;
}

void SharedOutput::Close() {
    CloseDevice();
    TellStoppedVoices();
}

void SharedOutput::CloseDevice() {
    if (!mDevice) return;
    StopAllVoices();
    Suspend();
}

void SharedOutput::Suspend() {
    if (!mDevice) return;
    mDevice->Stop();
    mDevice->SetRenderCallback(nullptr, nullptr);
    mDevice.reset();
}

void SharedOutput::StopAllVoices() {
    for (auto &slot : mVoices)
        if (Voice *v = slot.load(std::memory_order_seq_cst)) v->ForceStop();
}

void SharedOutput::Retire() {
    StopAllVoices();
    Suspend();
    mOpener = nullptr;
    TellStoppedVoices();
}

void SharedOutput::TellStoppedVoices() {
    // A handler may end its voice (the last holder of this output, perhaps) or make new
    // ones: this output is held meanwhile, and each slot is read afresh.
    const std::shared_ptr<SharedOutput> hold = shared_from_this();
    const std::string reason = mLostText;
    for (auto &slot : mVoices)
        if (Voice *v = slot.load(std::memory_order_seq_cst)) v->TellIfStopped(reason);
}

void SharedOutput::WaitForMixToLeave() const {
    const uint64_t pass = mMixPasses.load(std::memory_order_seq_cst);
    if (!(pass & 1)) return;
    while (mMixPasses.load(std::memory_order_seq_cst) == pass) std::this_thread::yield();
}

SrkStatus SharedOutput::Mix(void *context, float *data, uint32_t frames) {
    auto *self = static_cast<SharedOutput *>(context);
    self->mMixPasses.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t channels = self->mFormat.channelsPerFrame;
    std::fill(data, data + size_t(frames) * channels, 0.0f);
    float *scratch = self->mScratch.data();
    for (auto &slot : self->mVoices) {
        Voice *v = slot.load(std::memory_order_seq_cst);
        if (!v || !v->IsRunning()) continue;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, kScratchFrames);
            v->RenderInto(scratch, n, channels);
            float *out = data + size_t(done) * channels;
            const size_t samples = size_t(n) * channels;
            for (size_t i = 0; i < samples; ++i) out[i] += scratch[i];
            done += n;
        }
    }
    self->mMixPasses.fetch_add(1, std::memory_order_seq_cst);
    return kSrkNoErr;
}
