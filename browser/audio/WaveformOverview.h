#pragma once
// The waveform overview of a sound file: for each of N pixel columns, the smallest and the
// largest sample under that column, over all channels of the whole file and for each channel
// on its own, as numbers from -1 to 1, with the runs of samples held at full scale (clipping)
// marked. One pass over the file's samples as they lie on disk (no conversion to float
// for PCM); it blocks while it reads, so the window runs it on a worker thread, never on
// the main or the audio thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct WaveformColumn {
    float min = 0.0f;
    float max = 0.0f;
    // The column holds kClipRun or more consecutive samples of one channel at full scale
    // (the largest code of an integer format, 1.0 or beyond for floats).
    bool clipped = false;
};

struct WaveformOverview {
    static constexpr int kClipRun = 3;
    // Files of up to this many channels get a lane per channel; more share one lane.
    static constexpr uint32_t kMaxLanes = 8;
    // The widest overview computed (a wider request is refused, not allocated).
    static constexpr uint32_t kMaxColumns = 1000000;

    std::vector<WaveformColumn> columns;             // all channels together
    std::vector<std::vector<WaveformColumn>> lanes;  // per channel (see kMaxLanes)
    uint32_t channels = 0;    // channels in the file
    int64_t frames = 0;       // frames in the file (those that can be read)
    double sampleRate = 0.0;  // the rate the file declares
    float peak = 0.0f;        // the largest magnitude of any column, 0 to 1

    // Column c covers frames [c * frames / N, (c + 1) * frames / N); when the file has
    // fewer frames than columns, a column that covers none shows the frame at its start.
    // N is 1 to kMaxColumns. An empty file gives N columns of 0 0. A compressed stream that is cut short (or does
    // not say its length) gives the overview of the frames that can be decoded. False (with *error) when the file cannot be
    // read as audio or a read fails; cancel (polled between blocks) also gives false.
    static bool compute(const std::string &path, uint32_t columnCount, WaveformOverview *out,
                        std::string *error = nullptr, const std::atomic<bool> *cancel = nullptr);

    // The first frame under column x of this overview.
    int64_t frameAtColumn(double x) const;
};
