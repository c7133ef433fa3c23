// AudioKit instance operations: one sound file played on its own output (a voice on the
// device kept open by the routing) through a new streaming file player for every start. The class operations (file facts, playability,
// header rewrite) are in AudioKitFileInfo.cpp.

#include "AudioKit.h"
#include "FileAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <sndfile.h>

#include "AudioFileHandle.h"
#include "AudioFilePlayer.h"
#include "AudioOutput.h"
#include "OutputDevices.h"

struct AudioKit::Impl {
    std::string _filename;
    bool _loop = false;
    // Read on the audio thread when playback ends.
    std::atomic<AudioKitDelegate *> _delegate{nullptr};
    std::unique_ptr<AudioOutput> theUnit;
    // theUnit came from the output routing, which may give another device when it fails.
    bool routed = false;
    AudioFilePlayID player = nullptr;
    // Written by the main thread and by the thread that sees the end of playback; the
    // exchange in finishedPlaying makes sure only one of them ends a playback.
    std::atomic<bool> _isPlaying{false};
    double _playbackSpeed = 1.0;
    double _volume = 100.0;
    int64_t _startFrame = 0;
};

AudioKit::AudioKit() : d(std::make_unique<Impl>()) {}

std::unique_ptr<AudioKit> AudioKit::initWithContentsOfFile(const std::string &path) {
    std::unique_ptr<AudioKit> kit(new AudioKit);
    kit->d->_filename = path;
    if (kit->initAudioUnit()) return nullptr;
    return kit;
}

std::unique_ptr<AudioKit> AudioKit::initWithOutput(const std::string &path, std::unique_ptr<AudioOutput> output) {
    if (!output) return nullptr;
    std::unique_ptr<AudioKit> kit(new AudioKit);
    kit->d->_filename = path;
    kit->d->theUnit = std::move(output);
    return kit;
}

bool AudioKit::initAudioUnit() {
    // The device the user chose, or the system default while it is missing.
    d->theUnit = OutputRouting::openOutput();
    d->routed = d->theUnit != nullptr;
    // Without a sound device the sound still "plays": a null output pulls it in real time,
    // so playback ends and notifies exactly as it would on a device.
    if (!d->theUnit) d->theUnit = std::make_unique<NullOutput>(44100.0, 2, NullOutput::Mode::RealTime);
    return !d->theUnit;
}

AudioKit::~AudioKit() {
    stop();
    if (d->theUnit) d->theUnit->Stop();
    disconnectPlayer();
}

void AudioKit::replaceFilename(const std::string &path) { d->_filename = path; }

std::string AudioKit::filename() const { return d->_filename; }

bool AudioKit::play(bool loop) {
    if (d->_isPlaying.load()) return true;
    d->_loop = loop;
    struct stat st {};
    if (d->_filename.empty() || !srk::statPath(d->_filename, &st)) return true;
    disconnectPlayer();
    AudioFilePlayID player = nullptr;
    if (NewAudioFilePlayID(d->_filename.c_str(), &player) != kSrkNoErr) return true;
    d->player = player;
    // A device closed while idle opens again here, before its format is taken. One that
    // went away gives way to what the routing opens now (the system default while a
    // chosen device is missing).
    if (d->theUnit->Prepare() != kSrkNoErr && !(d->routed && rerouteOutput())) {
        disconnectPlayer();
        return true;
    }
    // The output takes its own device format at its input, so the player converts to
    // exactly what the device plays: a file of another rate or channel count is converted
    // (and resampled) by its player, the device stream is never opened again for it.
    PlayerSetSpeed(player, d->_playbackSpeed);
    PlayerSetLooping(player, loop);
    PlayerSetStartFrame(player, d->_startFrame);
    d->_startFrame = 0;
    SrkStatus status = PlayerSetDestination(player, d->theUnit.get(), 0);
    PlayerSetNotifier(player, &AudioKit::FilePlayNotificationHandler, this);
    if (status == kSrkNoErr) status = PlayerConnect(player);
    if (status != kSrkNoErr) {
        // A file that cannot be converted does not count as playing.
        disconnectPlayer();
        return true;
    }
    // A device that goes away under the sound ends it as its end of file would, with the
    // reason for the window.
    d->theUnit->SetLostHandler([this](const std::string &reason) { outputLost(reason); });
    d->_isPlaying = true;
    if (d->theUnit->Start() != kSrkNoErr) {
        d->_isPlaying = false;
        disconnectPlayer();
        return true;
    }
    return false;
}

bool AudioKit::rerouteOutput() {
    std::unique_ptr<AudioOutput> out = OutputRouting::openOutput();
    if (!out || out->Prepare() != kSrkNoErr) return false;
    out->SetVolume(d->theUnit->Volume());
    // Not playing (a play starts only once the output is prepared): the old output goes
    // without a sound on it.
    d->theUnit = std::move(out);
    return true;
}

void AudioKit::finishedPlaying() {
    if (!d->_isPlaying.exchange(false)) return;
    d->theUnit->Stop();
    if (AudioKitDelegate *delegate = d->_delegate.load()) delegate->soundDidFinishPlaying();
}

void AudioKit::outputLost(const std::string &reason) {
    if (!d->_isPlaying.exchange(false)) return;
    d->theUnit->Stop();
    if (AudioKitDelegate *delegate = d->_delegate.load()) delegate->soundWasCutOff(reason);
}

void AudioKit::stop() {
    if (d->_isPlaying.load()) finishedPlaying();
}

bool AudioKit::isPlaying() const { return d->_isPlaying.load(); }

void AudioKit::setLooping(bool loop) {
    if (d->player) PlayerSetLooping(d->player, loop);
}

void AudioKit::setPlaybackSpeed(double speed) {
    d->_playbackSpeed = speed;
    if (d->player) PlayerSetSpeed(d->player, speed);
}

void AudioKit::setVolume(double volume) {
    d->_volume = volume;
    const double v = volume >= 0.0 ? std::min(volume, 1.0) : 0.0;  // NaN and negatives: silent
    d->theUnit->SetVolume(float(v));
}

bool AudioKit::getDecodedFileInfo(const std::string &path, DecodedFileInfo *out) {
    std::unique_ptr<AudioFileHandle> file;
    if (AudioFileHandle::Open(path, &file) != kSrkNoErr || !file->IsDecoded()) return false;
    const AudioDataFormat &f = file->DataFormat();
    if (f.bytesPerFrame == 0) return false;
    const int major = file->SndFormat() & SF_FORMAT_TYPEMASK;
    DecodedFileInfo info;
    info.sampleRate = f.sampleRate;
    info.channels = f.channelsPerFrame;
    info.frames = file->AudioDataByteCount() / f.bytesPerFrame;
    switch (file->SndFormat() & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: info.bits = 8; break;
    case SF_FORMAT_PCM_16: info.bits = 16; break;
    case SF_FORMAT_PCM_24: info.bits = 24; break;
    case SF_FORMAT_PCM_32: info.bits = 32; break;
    default: info.bits = 0; break;
    }
    if (major == SF_FORMAT_FLAC) {
        info.container = "FLAC";
    } else if (major == SF_FORMAT_OGG) {
        info.container = "Ogg";
    } else {
        // libsndfile's name of the container, up to its first space ("CAF", "W64" ...).
        SF_FORMAT_INFO name{};
        name.format = major;
        if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &name, sizeof name) == 0 && name.name) {
            info.container = name.name;
            info.container = info.container.substr(0, info.container.find(' '));
        }
    }
    *out = info;
    return true;
}

double AudioKit::getBPM(int32_t beats, bool round) const {
    double sr = 0.0;
    uint32_t channels = 0, bits = 0, fileFormat = 0;
    int64_t dataSize = 0;
    getAudioFileInfo(d->_filename, &sr, &channels, &bits, &fileFormat, &dataSize);
    int64_t frames = 0;
    if (fileFormat == kAudioFileAIFFType || fileFormat == kAudioFileAIFCType ||
        fileFormat == kAudioFileSoundDesigner2Type || fileFormat == kAudioFileWAVEType) {
        const int64_t frameSize = int64_t(channels) * int64_t(bits / 8);
        if (frameSize <= 0) return 0.0;
        frames = dataSize / frameSize;
    } else if (DecodedFileInfo decoded; fileFormat == 0 && getDecodedFileInfo(d->_filename, &decoded)) {
        // FLAC, Ogg ...: the frames that decode, at the file's rate.
        sr = decoded.sampleRate;
        frames = decoded.frames;
    } else {
        return 0.0;
    }
    // No frames: no duration to spread the beats over.
    if (frames <= 0) return 0.0;
    double tempo = double(beats) * sr * 60.0 / double(frames);
    if (round) tempo = double(std::round(float(tempo)));
    return tempo;
}

void AudioKit::setStartFrame(int64_t frame) { d->_startFrame = std::max<int64_t>(0, frame); }

double AudioKit::playPosition() const {
    if (!d->player || !d->_isPlaying.load()) return -1.0;
    // The device plays what it was handed its output latency later: the frame heard now is
    // that much behind the frame rendered last.
    const double lag = d->theUnit->OutputLatency() * d->player->GetFileFormat().sampleRate;
    return d->player->GetPlayPosition(lag);
}

int64_t AudioKit::frameCount() const { return d->player ? d->player->GetFrameCount() : 0; }

void AudioKit::setDelegate(AudioKitDelegate *delegate) { d->_delegate = delegate; }

AudioKitDelegate *AudioKit::delegate() const { return d->_delegate.load(); }

AudioOutput *AudioKit::outputUnit() const { return d->theUnit.get(); }

void AudioKit::disconnectPlayer() {
    if (!d->player) return;
    PlayerDisconnect(d->player);
    DisposeAudioFilePlayID(d->player);
    d->player = nullptr;
}

void AudioKit::FilePlayNotificationHandler(void *context, int32_t) {
    // The end of the file, an underrun and any error all end playback.
    static_cast<AudioKit *>(context)->finishedPlaying();
}
