#pragma once
// Sounds of several kinds made from their recipe, each in variants (pitch, length, level,
// noise seed), written as WAV files: the tests' own small library of one-shots.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace synthkit {

constexpr int kRate = 44100;

inline std::vector<float> kick(int v) {
    const double f0 = 45.0 + 7.0 * v, length = 0.35 + 0.05 * v;
    std::vector<float> x(size_t(length * kRate));
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2 * M_PI * (f0 + 160.0 * std::exp(-t * 35.0)) / kRate;
        x[i] = float(std::sin(phase) * std::exp(-t * (7.0 + v)));
    }
    return x;
}

// Filtered noise: a one-pole high-pass at `cut` (Hz) when highPass, else a resonant band.
inline std::vector<float> noise(double seconds, double decay, double cut, bool highPass, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 0.3);
    std::vector<float> x(size_t(seconds * kRate));
    const double a = std::exp(-2 * M_PI * cut / kRate);
    double lp = 0.0, y1 = 0.0, y2 = 0.0;
    const double r = 0.97, w = 2 * M_PI * cut / kRate;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate, s = n(rng);
        double y;
        if (highPass) {
            lp = (1 - a) * s + a * lp;
            y = s - lp;
        } else {
            y = (1 - r) * s + 2 * r * std::cos(w) * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            y *= 4.0;
        }
        x[i] = float(y * std::exp(-t * decay));
    }
    return x;
}

inline std::vector<float> snare(int v) {
    std::vector<float> x = noise(0.3, 14.0 + v, 1800.0 + 200 * v, false, 11u + uint32_t(v));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        x[i] += float(0.5 * std::sin(2 * M_PI * (180.0 + 15 * v) * t) * std::exp(-t * 25.0));
    }
    return x;
}
inline std::vector<float> hat(int v) { return noise(0.09 + 0.01 * v, 45.0 + 5 * v, 7000.0 + 500 * v, true, 23u + uint32_t(v)); }
inline std::vector<float> cymbal(int v) { return noise(2.0 + 0.3 * v, 1.6 + 0.2 * v, 5000.0 + 400 * v, true, 37u + uint32_t(v)); }

inline std::vector<float> pad(int v) {
    const double f = 110.0 * std::pow(2.0, v / 12.0), length = 2.5;
    std::vector<float> x(size_t(length * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        double s = 0.0;
        for (double ratio : {1.0, 1.25, 1.5})
            for (int h = 1; h <= 12; ++h) s += std::sin(2 * M_PI * f * ratio * h * t) / h;
        const double env = std::min(1.0, t / 0.6) * std::min(1.0, (length - t) / 0.5);
        x[i] = float(0.1 * s * env);
    }
    return x;
}

inline std::vector<float> pluck(int v) {
    std::mt19937 rng(51u + uint32_t(v));
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    const size_t period = size_t(kRate / (196.0 * std::pow(2.0, v / 7.0)));
    std::vector<double> line(period);
    for (double &d : line) d = u(rng);
    std::vector<float> x(size_t(1.5 * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t k = i % period;
        const double out = line[k];
        line[k] = 0.996 * 0.5 * (line[k] + line[(k + 1) % period]);
        x[i] = float(out);
    }
    return x;
}

inline std::vector<float> bell(int v) {
    const double f = 440.0 * std::pow(2.0, v / 5.0), length = 2.0;
    std::vector<float> x(size_t(length * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / kRate;
        const double mod = 2.5 * std::exp(-t * 2.0) * std::sin(2 * M_PI * f * 1.4 * t);
        x[i] = float(0.5 * std::sin(2 * M_PI * f * t + mod) * std::exp(-t * 2.5));
    }
    return x;
}

struct Kind {
    const char *name;
    std::vector<float> (*make)(int);
};
inline const std::vector<Kind> &kinds() {
    static const std::vector<Kind> k = {{"kick", kick}, {"snare", snare}, {"hat", hat},     {"cymbal", cymbal},
                                        {"pad", pad},   {"pluck", pluck}, {"bell", bell}};
    return k;
}

// Writes mono x scaled by gain (dB) as 16-bit WAV; true on success.
inline bool writeWav(const std::string &path, std::vector<float> x, double gainDb = 0.0, int channels = 1) {
    const float g = float(std::pow(10.0, gainDb / 20.0));
    std::vector<float> frames(x.size() * size_t(channels));
    for (size_t i = 0; i < x.size(); ++i)
        for (int c = 0; c < channels; ++c) frames[i * size_t(channels) + size_t(c)] = x[i] * g;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t n = sf_writef_float(f, frames.data(), sf_count_t(x.size()));
    sf_close(f);
    return n == sf_count_t(x.size());
}

}  // namespace synthkit
