#pragma once
// How the waveform view lays out an overview, without widgets so that it can be checked
// directly: the gain that brings the file's peak to full height (and the peak in dB beside
// it), columns joined into one outline, the runs of clipped columns, an overview of one
// width shown at another until the exact one is computed, and the ticks of the time ruler.
#include "WaveformOverview.h"

#include <QString>

#include <vector>

namespace waveform {

// Quiet material is drawn scaled to the file's own peak, linear, so that its shape reads as
// a louder file's does; the view prints the peak in dB so that the level is not lost. Below
// -60 dBFS the gain stops growing (noise and dither stay small). Silence: gain 1.
constexpr double kMaxGain = 1000.0;
double displayGain(float peak);
// "Peak -30.0 dB", "Peak 0.0 dB", "Silent".
QString peakLabel(float peak);

// Each column's min..max extended halfway towards a neighbour it does not overlap, so that
// a steep wave is drawn as a joined line and no blank gap runs between columns.
std::vector<WaveformColumn> joined(const std::vector<WaveformColumn> &columns);

// The runs of consecutive clipped columns, as [first, last] pairs.
struct ColumnRun {
    int first = 0;
    int last = 0;
    bool operator==(const ColumnRun &) const = default;
};
std::vector<ColumnRun> clippedRuns(const std::vector<WaveformColumn> &columns);

// The overview of one width shown at another: each of the `width` columns covers the
// source columns under it (at least one), their union, clipped when any is.
std::vector<WaveformColumn> rescaled(const std::vector<WaveformColumn> &columns, int width);

// A tick of the time ruler at x (0 to width) for the time `seconds`, with its label.
struct Tick {
    double x = 0.0;
    double seconds = 0.0;
    QString label;
};
// Ticks at a round step (1, 2, 5 x 10^n seconds below a minute; 1, 2, 5, 10, 15, 30 minutes ...)
// chosen so that labels are at least minSpacing pixels apart, from 0 up to the length.
std::vector<Tick> rulerTicks(double lengthSeconds, int width, int minSpacing);
// The label of a tick at `seconds` on a ruler of steps of `step` seconds: "0:05", "1:30",
// "1:00:00" for whole seconds and more; "0.25 s" below one second.
QString tickLabel(double seconds, double step);

}  // namespace waveform
