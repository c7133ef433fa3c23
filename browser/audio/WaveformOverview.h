#pragma once
// The waveform overview of a sound file: for each of N pixel columns, the smallest and the
// largest sample under that column, over all channels of the whole file, as numbers from
// -1 to 1. One pass over the file's samples as they lie on disk (no conversion to float
// for PCM); it blocks while it reads, so the window runs it on a worker thread, never on
// the main or the audio thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct WaveformColumn {
    float min = 0.0f;
    float max = 0.0f;
};

struct WaveformOverview {
    std::vector<WaveformColumn> columns;
    int64_t frames = 0;       // frames in the file
    double sampleRate = 0.0;  // the rate the file declares

    // Column c covers frames [c * frames / N, (c + 1) * frames / N); when the file has
    // fewer frames than columns, a column that covers none shows the frame at its start.
    // An empty file gives N columns of 0 0. False (with *error) when the file cannot be
    // read as audio or a read fails; cancel (polled between blocks) also gives false.
    static bool compute(const std::string &path, uint32_t columnCount, WaveformOverview *out,
                        std::string *error = nullptr, const std::atomic<bool> *cancel = nullptr);

    // The first frame under column x of this overview.
    int64_t frameAtColumn(double x) const;
};
