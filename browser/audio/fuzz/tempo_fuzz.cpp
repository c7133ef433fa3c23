// Fuzzes the tempo detector on samples in memory. The first byte chooses how the rest is
// read: the rate either as any double (zero, negative, NaN, tiny, huge) or as a 16-bit count
// of 2 Hz steps (so that rates a file may have come often); the samples either as raw floats
// (NaN, infinities and values far past full scale included) or as 16-bit integers (sound as
// a file holds it). Every length is tried.
//
// For any input: the detector returns, and what it returns is a tempo: none (0, no beats, no
// loop), or a finite tempo in the counted range (brought there by octaves) with its beats.

#include "TempoDetection.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 9) return 0;
    const uint8_t mode = data[0];
    double rate;
    if (mode & 1) {
        std::memcpy(&rate, data + 1, sizeof rate);
    } else {
        rate = 2.0 * double(uint16_t(data[1] | data[2] << 8));
    }
    const uint8_t *p = data + 9;
    const size_t rest = size - 9;
    std::vector<float> samples;
    if (mode & 2) {
        samples.resize(rest / sizeof(float));
        if (!samples.empty()) std::memcpy(samples.data(), p, samples.size() * sizeof(float));
    } else {
        samples.resize(rest / 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(int16_t(p[2 * i] | p[2 * i + 1] << 8)) / 32768.0f;
    }
    const TempoEstimate t = detectTempoOfSamples(samples.data(), samples.size(), rate);
    if (!std::isfinite(t.bpm) || t.bpm < 0.0 || t.beats < 0) std::abort();
    if (t.bpm == 0.0 && (t.beats != 0 || t.loop)) std::abort();
    if (t.bpm > 0.0 && (t.bpm < 30.0 || t.bpm > 400.0)) std::abort();
    return 0;
}
