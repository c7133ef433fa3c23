#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace srk::analysis {
namespace {

constexpr int kShortTermSubBlocks = 30;  // 3 s of 100 ms
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -10.0;

double loudnessOf(double energy) { return energy > 0.0 ? -0.691 + 10.0 * std::log10(energy) : -HUGE_VAL; }

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, double rate) : channels_(std::max(1, channels)) {
    // The K-weighting of BS.1770: a high shelf (+4 dB above about 1.5 kHz) and a high-pass
    // at about 38 Hz, by the bilinear transform at this rate.
    {
        const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(M_PI * f0 / rate);
        const double vh = std::pow(10.0, gain / 20.0), vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf_ = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                  2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(M_PI * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        highPass_ = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
    state_.resize(size_t(channels_));
    weight_.assign(size_t(channels_), 0.0);
    // The channels in the order of a 5.1 file: L, R, C, LFE (not counted), Ls, Rs.
    static constexpr double kWeights[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
    for (int c = 0; c < channels_ && c < 6; ++c) weight_[size_t(c)] = kWeights[c];
    subBlockFrames_ = std::max<int64_t>(1, (int64_t(std::llround(rate)) + 5) / 10);
}

namespace {

// Runs `count` frames of `used` channels (a stride of `channels` floats) through the
// K-weighting and returns their weighted energy added to `energy`. The filters' memory and
// the sum are kept in registers for the run: as members they were stored and loaded again
// for every sample.
template <class State, class Biquad>
double filterRun(const float *frames, size_t count, int channels, int used, const Biquad &shelf,
                 const Biquad &highPass, State *state, const double *weight, double energy) {
    constexpr int kMax = 6;
    double x1[kMax], x2[kMax], u1[kMax], u2[kMax], w[kMax];
    for (int c = 0; c < used; ++c) {
        x1[c] = state[c].x1;
        x2[c] = state[c].x2;
        u1[c] = state[c].u1;
        u2[c] = state[c].u2;
        w[c] = weight[c];
    }
    const double b0 = shelf.b0, b1 = shelf.b1, b2 = shelf.b2, a1 = shelf.a1, a2 = shelf.a2;
    const double ha1 = highPass.a1, ha2 = highPass.a2;
    for (size_t f = 0; f < count; ++f) {
        const float *frame = frames + f * size_t(channels);
        for (int c = 0; c < used; ++c) {
            const double x = std::isfinite(frame[c]) ? double(frame[c]) : 0.0;
            // Transposed direct form: each sample waits on one multiply-add of the last, not on
            // a chain of them, so the two filters of every channel run side by side.
            const double y = b0 * x + x1[c];
            x1[c] = b1 * x - a1 * y + x2[c];
            x2[c] = b2 * x - a2 * y;
            const double z = y + u1[c];
            u1[c] = -2.0 * y - ha1 * z + u2[c];
            u2[c] = y - ha2 * z;
            energy += w[c] * z * z;
        }
    }
    for (int c = 0; c < used; ++c) {
        state[c].x1 = x1[c];
        state[c].x2 = x2[c];
        state[c].u1 = u1[c];
        state[c].u2 = u2[c];
    }
    return energy;
}

// Two channels side by side in one register pair: the same operations in the same order as
// filterRun, lane by lane, so the result is the same to the last bit at half the
// instructions.
typedef double Pair __attribute__((vector_size(16)));

template <class State, class Biquad>
double filterStereo(const float *frames, size_t count, const Biquad &shelf, const Biquad &highPass, State *state,
                    const double *weight, double energy) {
    Pair x1 = {state[0].x1, state[1].x1}, x2 = {state[0].x2, state[1].x2};
    Pair u1 = {state[0].u1, state[1].u1}, u2 = {state[0].u2, state[1].u2};
    const Pair w = {weight[0], weight[1]};
    const Pair b0 = {shelf.b0, shelf.b0}, b1 = {shelf.b1, shelf.b1}, b2 = {shelf.b2, shelf.b2};
    const Pair a1 = {shelf.a1, shelf.a1}, a2 = {shelf.a2, shelf.a2};
    const Pair ha1 = {highPass.a1, highPass.a1}, ha2 = {highPass.a2, highPass.a2}, minus2 = {-2.0, -2.0};
    for (size_t f = 0; f < count; ++f) {
        const float l = frames[2 * f], r = frames[2 * f + 1];
        const Pair x = {std::isfinite(l) ? double(l) : 0.0, std::isfinite(r) ? double(r) : 0.0};
        const Pair y = b0 * x + x1;
        x1 = b1 * x - a1 * y + x2;
        x2 = b2 * x - a2 * y;
        const Pair z = y + u1;
        u1 = minus2 * y - ha1 * z + u2;
        u2 = y - ha2 * z;
        const Pair e = w * z * z;
        energy += e[0];
        energy += e[1];
    }
    state[0].x1 = x1[0], state[1].x1 = x1[1];
    state[0].x2 = x2[0], state[1].x2 = x2[1];
    state[0].u1 = u1[0], state[1].u1 = u1[1];
    state[0].u2 = u2[0], state[1].u2 = u2[1];
    return energy;
}

// One channel: the two filters run side by side on successive samples, the shelf on sample n
// in one lane and the high-pass on the shelf's output for sample n - 1 in the other. The
// high-pass is the same biquad form with b = (1, -2, 1), whose products by 1 are exact: the
// result is the same to the last bit as filterRun on one channel.
template <class State, class Biquad>
double filterMono(const float *frames, size_t count, const Biquad &shelf, const Biquad &highPass, State *state,
                  double weight, double energy) {
    if (count == 0) return energy;
    auto sample = [frames](size_t f) { return std::isfinite(frames[f]) ? double(frames[f]) : 0.0; };
    Pair s1 = {state->x1, state->u1}, s2 = {state->x2, state->u2};
    const Pair b0 = {shelf.b0, 1.0}, b1 = {shelf.b1, -2.0}, b2 = {shelf.b2, 1.0};
    const Pair a1 = {shelf.a1, highPass.a1}, a2 = {shelf.a2, highPass.a2};
    // The shelf alone on the first sample.
    const double x0 = sample(0);
    double y = shelf.b0 * x0 + s1[0];
    s1[0] = shelf.b1 * x0 - shelf.a1 * y + s2[0];
    s2[0] = shelf.b2 * x0 - shelf.a2 * y;
    for (size_t f = 1; f < count; ++f) {
        const Pair x = {sample(f), y};
        const Pair out = b0 * x + s1;
        s1 = b1 * x - a1 * out + s2;
        s2 = b2 * x - a2 * out;
        y = out[0];
        const double z = out[1];
        energy += weight * z * z;
    }
    // The high-pass alone on the last sample.
    const double z = y + s1[1];
    s1[1] = -2.0 * y - highPass.a1 * z + s2[1];
    s2[1] = y - highPass.a2 * z;
    energy += weight * z * z;
    state->x1 = s1[0], state->u1 = s1[1];
    state->x2 = s2[0], state->u2 = s2[1];
    return energy;
}

}  // namespace

void LoudnessMeter::add(const float *frames, size_t count) {
    const int used = std::min(channels_, 6);
    while (count > 0) {
        // Up to the end of the current 100 ms sub-block.
        const size_t n = std::min(count, size_t(subBlockFrames_ - inSubBlock_));
        switch (used) {
        case 1:
            energy_ = filterMono(frames, n, shelf_, highPass_, state_.data(), weight_[0], energy_);
            break;
        case 2:
            energy_ = filterStereo(frames, n, shelf_, highPass_, state_.data(), weight_.data(), energy_);
            break;
        default:
            energy_ = filterRun(frames, n, channels_, used, shelf_, highPass_, state_.data(), weight_.data(), energy_);
            break;
        }
        frames += n * size_t(channels_);
        count -= n;
        inSubBlock_ += int64_t(n);
        if (inSubBlock_ == subBlockFrames_) endSubBlock();
    }
    // Denormal values in the filters' memory would slow every sample after a fade-out.
    for (State &s : state_)
        for (double *v : {&s.x1, &s.x2, &s.u1, &s.u2})
            if (std::fabs(*v) < 1e-30) *v = 0.0;
}

void LoudnessMeter::endSubBlock() {
    const double mean = energy_ / double(subBlockFrames_);
    subBlocks_.push_back(mean);
    window_ += mean;
    if (subBlocks_.size() > size_t(kShortTermSubBlocks)) window_ -= subBlocks_[subBlocks_.size() - 1 - kShortTermSubBlocks];
    // Silence before the start counts in the first windows, as it does in libebur128.
    maxWindow_ = std::max(maxWindow_, window_ / kShortTermSubBlocks);
    anyWindow_ = true;
    energy_ = 0.0;
    inSubBlock_ = 0;
}

double LoudnessMeter::integrated() const {
    // 400 ms blocks, overlapping by 300 ms: four sub-blocks each.
    std::vector<double> blocks;
    for (size_t j = 3; j < subBlocks_.size(); ++j)
        blocks.push_back((subBlocks_[j - 3] + subBlocks_[j - 2] + subBlocks_[j - 1] + subBlocks_[j]) / 4.0);
    double sum = 0.0;
    size_t n = 0;
    for (double b : blocks)
        if (loudnessOf(b) > kAbsoluteGate) sum += b, ++n;
    if (n == 0) return -HUGE_VAL;
    const double relative = loudnessOf(sum / double(n)) + kRelativeGate;
    sum = 0.0;
    n = 0;
    for (double b : blocks)
        if (loudnessOf(b) > kAbsoluteGate && loudnessOf(b) > relative) sum += b, ++n;
    return n ? loudnessOf(sum / double(n)) : -HUGE_VAL;
}

double LoudnessMeter::maxShortTerm() const {
    // The window that ends with the last frame, partial sub-block included.
    double last = -HUGE_VAL;
    if (inSubBlock_ > 0 || !subBlocks_.empty()) {
        const double fraction = double(inSubBlock_) / double(subBlockFrames_);
        double sum = window_ + energy_ / double(subBlockFrames_);
        if (subBlocks_.size() >= size_t(kShortTermSubBlocks))
            sum -= subBlocks_[subBlocks_.size() - kShortTermSubBlocks] * fraction;
        last = loudnessOf(sum / kShortTermSubBlocks);
    }
    return std::max(anyWindow_ ? loudnessOf(maxWindow_) : -HUGE_VAL, last);
}

}  // namespace srk::analysis
