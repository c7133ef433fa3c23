#pragma once
// Loudness as EBU R128 (ITU-R BS.1770-4) defines it, measured in one pass: the integrated
// loudness (400 ms blocks, absolute gate at -70 LUFS, relative gate 10 LU below) and the
// loudest short-term (3 s) window, stepped every 100 ms. The K-weighting filters are made for
// the file's own rate. It matches libebur128 (the tests compare the two) at about a tenth of
// its cost, which on a library of short samples was half of the whole analysis. Channels 1-6
// weigh as L, R, C, LFE, Ls, Rs (1, 1, 1, 0, 1.41, 1.41); further channels are not counted,
// as in libebur128's default map. One meter per file and thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace srk::analysis {

class LoudnessMeter {
public:
    LoudnessMeter(int channels, double rate);

    // Interleaved frames; NaN and infinities count as silence.
    void add(const float *frames, size_t count);
    // After the last frames: the integrated loudness and the loudest short-term window in
    // LUFS, or -HUGE_VAL when there was nothing to measure (silence, or under 400 ms).
    double integrated() const;
    double maxShortTerm() const;

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
    };
    struct State {
        double x1 = 0, x2 = 0;  // the pre-filter's memory
        double u1 = 0, u2 = 0;  // the high-pass's
    };
    void endSubBlock();

    int channels_;
    Biquad shelf_{}, highPass_{};
    std::vector<State> state_;
    std::vector<double> weight_;
    int64_t subBlockFrames_;          // 100 ms
    int64_t inSubBlock_ = 0;
    double energy_ = 0.0;             // weighted sum of squares of the current sub-block
    std::vector<double> subBlocks_;   // mean weighted energy of each finished sub-block
    double window_ = 0.0;             // energy sum of the last 30 sub-blocks
    double maxWindow_ = 0.0;
    bool anyWindow_ = false;
};

}  // namespace srk::analysis
