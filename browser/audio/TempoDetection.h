#pragma once
// The tempo of a sound file, detected from its sound, as a musician would write it down.
//
// The onsets (the starts of hits and notes) are found in three frequency bands. A file with
// too few onsets, or onsets that follow no steady grid (a single hit, a pad, a sweep, a held
// chord, a cymbal), has no beat. Otherwise the beat period is the one whose grid of beats,
// half beats, quarter beats and triplets holds the onsets best over the whole file, counted
// from 70 to 180 BPM; between a tempo and its double the backbeat decides (snare on 2 and 4).
// The period is then measured precisely by fitting that grid to every onset.
//
// A file is a loop when it holds a whole number of those beats: the grid, fitted to the
// onsets, has a beat at the start of the file and one at its end (or at the end of its
// sound, when a silent tail follows) within a few milliseconds. A loop gets the exact tempo
// its length implies with the beat-count formula (beats x rate x 60 / frames); any other
// file (a take that ends mid-bar, a loop exported with a tail, a quiet intro) keeps the
// tempo that was heard. Blocking: worker threads only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct TempoEstimate {
    double bpm = 0.0;   // 0 when no beat was found (one-shots, pads, noise, silence)
    int32_t beats = 0;  // the beats over the whole file at that tempo (exact for a loop)
    bool loop = false;  // the file is a whole number of beats at that tempo: bpm is exact
};

// The tempo of mono samples at `rate` Hz, for callers that hold the sound already. The
// samples are taken as the whole file: a loop is judged by their count.
TempoEstimate detectTempoOfSamples(const float *mono, size_t count, double rate);

// Reads the file and detects its tempo. False (with *error) when the file cannot be read as
// audio; cancel is polled while it reads and analyses. A file longer than ten minutes is
// heard in its middle ten minutes.
bool detectTempo(const std::string &path, TempoEstimate *out, std::string *error = nullptr,
                 const std::atomic<bool> *cancel = nullptr);
