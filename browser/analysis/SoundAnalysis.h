#pragma once
// What a sound file is, measured from its sound: length and format, peak and loudness
// (EBU R128), the detected tempo and whether the file is a loop, and a timbre vector that
// places sounds that sound alike near each other. Reads through the audio layer's safe
// opener; never plays. Blocking: worker threads only.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace srk::analysis {

// The timbre vector's layout. Each measure is standardised by its centre and spread over a
// varied set of sounds and drawn in smoothly beyond a spread (tanh), and each part is then
// scaled by its weight over the square root of its count: in a squared distance a part of
// weight 1 weighs about as much as one standardised measure, whatever its number of values, so
// no part drowns the others (the weights are in SoundAnalysis.cpp). A measure that a change
// of recording chain (a tilt of the spectrum, a room, a noise floor, another rate) moves more
// than it tells sounds apart keeps its place in the vector at 0: marked "(left out)" below.
//   envelope (12): the spectral envelope of the whole sound, weighted mean of MFCC 1-12
//   attack   (12): the spectral envelope of the first 70 ms, MFCC 1-12
//   motion    (6): how the envelope moves: spread of MFCC 1-6 over time (left out)
//   bands    (11): the share of the energy in five bands split at 120 Hz, 250 Hz, 3 kHz and
//                  6 kHz (log), how long each takes to fall 20 dB from its peak (log seconds),
//                  and the pitch of the body: the clearest strongest frequency below 500 Hz
//                  (log; left out)
//   shape     (4): attack time, decay time, effective length, temporal centroid (log seconds)
//   bright    (4): spectral centroid (log), its spread over time (left out), 85 % roll-off
//                  (log), the centroid of the attack (log)
//   noise     (4): spectral flatness, zero-crossing rate (log), spectral flux (left out), the
//                  flatness of the attack (left out)
//   tone      (1): how clearly the body has a pitch: the mean over the sound (frames weighted by
//                  their amplitude) of how far the strongest frequency below 500 Hz stands out
//                  from the rest of that range (about 0 for a noise)
//   body      (1): the body's pitch where it is clear: octaves from 100 Hz (the middle of the
//                  range it is looked for in), weighed by how clearly the body has a pitch (the
//                  tone over 0.2, at most 1), so that a noise sits near 0 whatever its
//                  strongest low bin, and a kick's body an octave below a tom's counts fully
//   partials  (1): how clearly the high range (3-10 kHz) rings in partials: the mean over the
//                  sound of how far its strongest bin stands above the range's mean (log, from
//                  20x), weighed by how much of the sound lies there (fully from 1 %), so that
//                  a cymbal's or cowbell's metal stands apart from a hat's or snare's noise and
//                  a sound with an empty high range sits in the middle
constexpr int kTimbreDimensions = 56;
// Raised whenever the vector's meaning changes: stored vectors of another version are
// analysed again.
constexpr int kTimbreVersion = 7;
using TimbreVector = std::array<float, kTimbreDimensions>;

// A level that could not be measured (silence, or too little sound for a gated measure).
constexpr double kNoLevel = -1000.0;

struct SoundDescription {
    double seconds = 0.0;
    double rate = 0.0;
    int channels = 0;
    int64_t frames = 0;
    double peakDb = kNoLevel;          // sample peak, dBFS
    double loudness = kNoLevel;        // integrated loudness, LUFS
    double maxShortTerm = kNoLevel;    // the loudest 3 s window, LUFS
    double bpm = 0.0;                  // 0: no beat found
    int beats = 0;
    bool loop = false;
    bool silent = false;               // nothing above the noise floor: the timbre is zero
    TimbreVector timbre{};
};

// Measures the file. False with *error when it cannot be read as audio; cancel is polled.
bool describeSound(const std::string &path, SoundDescription *out, std::string *error = nullptr,
                   const std::atomic<bool> *cancel = nullptr);

// The timbre vector's measures before they are scaled (for choosing the scales). False for
// a file that cannot be read or is silent.
using TimbreMeasures = std::array<double, kTimbreDimensions>;
bool timbreMeasures(const std::string &path, TimbreMeasures *out, std::string *error = nullptr);

// The baseline the timbre vector is judged against: the plain average of MFCC 0-12 over the
// whole file, unscaled. For the benchmark only.
bool averageMfcc(const std::string &path, std::array<float, 13> *out, std::string *error = nullptr);

}  // namespace srk::analysis
