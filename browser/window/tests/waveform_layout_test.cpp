// The waveform view's layout rules, without a window: the gain that scales a file to its
// peak and the peak's label, joined columns, clipped runs, an overview shown at another
// width, and the time ruler's ticks.
#include "WaveformLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace waveform;

namespace {
WaveformColumn col(float lo, float hi, bool clipped = false) { return {lo, hi, clipped}; }
}  // namespace

TEST(WaveformLayout, GainScalesThePeakToFullHeightAndItsLabelSaysTheLevel) {
    const struct {
        float peak;
        double gain;
        const char *label;
    } cases[] = {
        {1.0f, 1.0, "Peak 0.0 dB"},
        {0.999f, 1.001, "Peak 0.0 dB"},
        {0.5f, 2.0, "Peak -6.0 dB"},
        {0.0316228f, 31.6228, "Peak -30.0 dB"},   // a loop at -30 dBFS fills its lane
        {0.001f, 1000.0, "Peak -60.0 dB"},
        {0.00001f, kMaxGain, "Peak -100.0 dB"},   // dither is not blown up to full height
        {0.0f, 1.0, "Silent"},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(displayGain(c.peak), c.gain, c.gain * 1e-3) << c.peak;
        EXPECT_EQ(peakLabel(c.peak), QString::fromLatin1(c.label)) << c.peak;
    }
    EXPECT_EQ(displayGain(std::nanf("")), 1.0);
}

TEST(WaveformLayout, JoinedColumnsMeetTheirNeighboursHalfway) {
    // A steep rise, a fall and an overlap: the gaps close at their midpoints, overlaps stay.
    const std::vector<WaveformColumn> cols = {col(0.0f, 0.1f), col(0.5f, 0.6f), col(-0.2f, -0.1f), col(-0.15f, 0.0f)};
    const auto j = joined(cols);
    ASSERT_EQ(j.size(), 4u);
    EXPECT_FLOAT_EQ(j[0].min, 0.0f);
    EXPECT_FLOAT_EQ(j[0].max, 0.3f);
    EXPECT_FLOAT_EQ(j[1].min, 0.2f);
    EXPECT_FLOAT_EQ(j[1].max, 0.6f);
    EXPECT_FLOAT_EQ(j[2].min, -0.2f);
    EXPECT_FLOAT_EQ(j[2].max, 0.2f);
    EXPECT_FLOAT_EQ(j[3].min, -0.15f);
    EXPECT_FLOAT_EQ(j[3].max, 0.0f);

    // Any wave: each joined column holds its own range and touches both neighbours.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<WaveformColumn> wave(500);
    for (auto &c : wave) {
        const float a = u(rng), b = u(rng) * 0.1f;
        c = col(std::max(-1.0f, a - std::fabs(b)), std::min(1.0f, a + std::fabs(b)));
    }
    const auto w = joined(wave);
    for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_LE(w[i].min, wave[i].min);
        EXPECT_GE(w[i].max, wave[i].max);
        if (i + 1 < w.size()) {
            EXPECT_GE(w[i].max, w[i + 1].min) << i;
            EXPECT_GE(w[i + 1].max, w[i].min) << i;
        }
    }
    EXPECT_TRUE(joined({}).empty());
}

TEST(WaveformLayout, ClippedColumnsFormRuns) {
    std::vector<WaveformColumn> cols(8);
    for (const int i : {1, 2, 4, 7})
        cols[size_t(i)].clipped = true;
    EXPECT_EQ(clippedRuns(cols), (std::vector<ColumnRun>{{1, 2}, {4, 4}, {7, 7}}));
    EXPECT_TRUE(clippedRuns(std::vector<WaveformColumn>(5)).empty());
}

// After a resize the overview of the old width is drawn across the new one at once.
TEST(WaveformLayout, AnOverviewShownAtAnotherWidthCoversItAll) {
    const std::vector<WaveformColumn> four = {col(-0.1f, 0.1f), col(-0.5f, 0.2f, true), col(0.0f, 0.3f), col(-0.9f, 0.0f)};
    const auto two = rescaled(four, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FLOAT_EQ(two[0].min, -0.5f);
    EXPECT_FLOAT_EQ(two[0].max, 0.2f);
    EXPECT_TRUE(two[0].clipped);
    EXPECT_FLOAT_EQ(two[1].min, -0.9f);
    EXPECT_FLOAT_EQ(two[1].max, 0.3f);
    EXPECT_FALSE(two[1].clipped);
    // Wider: each column shows the one under its start, so the first half is the first two.
    const auto eight = rescaled(four, 8);
    ASSERT_EQ(eight.size(), 8u);
    for (size_t x = 0; x < 8; ++x) {
        EXPECT_FLOAT_EQ(eight[x].min, four[x / 2].min) << x;
        EXPECT_EQ(eight[x].clipped, four[x / 2].clipped) << x;
    }
    // A width that does not divide: every source column is covered exactly once.
    const auto three = rescaled(four, 3);
    EXPECT_FLOAT_EQ(three[0].min, -0.1f);
    EXPECT_FLOAT_EQ(three[1].min, -0.5f);
    EXPECT_FLOAT_EQ(three[2].min, -0.9f);
    EXPECT_FLOAT_EQ(three[2].max, 0.3f);
    EXPECT_EQ(rescaled({}, 3).size(), 3u);
    EXPECT_TRUE(rescaled(four, 0).empty());
}

TEST(WaveformLayout, RulerTicksAtRoundStepsWithReadableLabels) {
    const struct {
        double seconds;
        int width;
        double step;
        const char *first;
        const char *second;
        const char *last;
    } cases[] = {
        {10.0, 800, 1.0, "0:00", "0:01", "0:10"},
        {0.3, 800, 0.05, "0.00 s", "0.05 s", "0.30 s"},
        {4.0, 800, 0.5, "0.0 s", "0.5 s", "4.0 s"},
        {600.0, 800, 60.0, "0:00", "1:00", "10:00"},
        {10800.0, 800, 900.0, "0:00", "15:00", "3:00:00"},
        {125.0, 800, 10.0, "0:00", "0:10", "2:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto ticks = rulerTicks(c.seconds, c.width, 60);
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_NEAR(ticks[1].seconds - ticks[0].seconds, c.step, 1e-9);
        EXPECT_GE(ticks[1].x - ticks[0].x, 60.0);
        EXPECT_EQ(ticks[0].label, QString::fromLatin1(c.first));
        EXPECT_EQ(ticks[1].label, QString::fromLatin1(c.second));
        EXPECT_EQ(ticks.back().label, QString::fromLatin1(c.last));
        EXPECT_LE(ticks.back().x, double(c.width) + 1e-6);
        EXPECT_LE(ticks.back().seconds, c.seconds + 1e-9);
    }
    EXPECT_TRUE(rulerTicks(0.0, 800, 60).empty());
    EXPECT_TRUE(rulerTicks(10.0, 0, 60).empty());
    EXPECT_TRUE(rulerTicks(std::nan(""), 800, 60).empty());
}
