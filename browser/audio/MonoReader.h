#pragma once
// A sound file mixed to one channel at a reduced rate, read once: the average of its
// channels, then of runs of `step` frames (a crude low-pass, enough to hear onsets and a
// timbre by), the sample peak of everything read, and every block of frames as read for a
// caller that measures more of them (loudness). Opened through the safe opener: only
// regular files, never a pipe or a device. Blocking: worker threads only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace srk {

struct MonoReadOptions {
    // The mix's rate is the file's over a whole step of frames: the step nearest to
    // fileRate / rate, or with atLeastRate the longest that keeps the mix at or above rate.
    double rate = 11025.0;
    bool atLeastRate = false;
    // The mix holds at most this much of the file.
    double keepSeconds = 600.0;
    // Without wholeFile, only what the mix holds is read: a longer file of known length is
    // heard in its middle (middle = true) or from its start. With wholeFile the mix holds the
    // start and everything is read on to the end, for the peak and `blocks`.
    bool middle = false;
    bool wholeFile = false;
    // Every block of interleaved frames as read, NaN and infinities included. The format
    // fields of the MonoSound being read are set before the first block.
    std::function<void(const float *frames, size_t count)> blocks;
};

struct MonoSound {
    std::vector<float> samples;  // the mix; NaN and infinities count as silence in it
    double rate = 0.0;           // of the mix
    double fileRate = 0.0;
    int channels = 0;
    // The file's length: the frames read, or its declared length when its middle was read.
    int64_t frames = 0;
    // The largest magnitude read; full scale (1) when a sample was NaN or infinite.
    float peak = 0.0f;
};

// False with *error when the file cannot be opened or read as audio, or when cancel was set
// (polled between blocks). A read error or a file cut short ends the sound: what was read
// counts.
bool readMono(const std::string &path, const MonoReadOptions &options, MonoSound *out, std::string *error = nullptr,
              const std::atomic<bool> *cancel = nullptr);

}  // namespace srk
