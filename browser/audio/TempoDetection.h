#pragma once
// The tempo of a sound file, detected from its sound: aubio finds the onsets and follows
// the beat; our own loop logic then decides whether the file is a loop (a whole number of
// 4/4 bars at that tempo) and, when it is, gives the exact tempo its length implies with
// the beat-count formula (beats x rate x 60 / frames). Blocking: worker threads only.

#include <atomic>
#include <cstdint>
#include <string>

struct TempoEstimate {
    double bpm = 0.0;   // 0 when no beat was found
    int32_t beats = 0;  // the beats over the whole file at that tempo (whole bars for a loop)
    bool loop = false;  // the file is a whole number of bars long at that tempo
};

// The loop logic. detectedBpm is the tempo the beat tracker heard, frames and rate the
// file's length. A file of up to 16 bars whose length is close enough to a whole number
// of bars (of four beats) at a tempo from 70 to 180 BPM near the detected one, or near half
// or twice it, is a loop and gets that exact tempo; anything else keeps the detected tempo.
TempoEstimate loopTempo(double detectedBpm, int64_t frames, double rate);

// Reads the file, detects its tempo and applies loopTempo. False (with *error) when the
// file cannot be read as audio; cancel is polled while it reads and analyses.
bool detectTempo(const std::string &path, TempoEstimate *out, std::string *error = nullptr,
                 const std::atomic<bool> *cancel = nullptr);
