// The tap engine driven with synthetic event times and a controlled clock.
#include "BPMController.h"
#include "EventClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct RecordingView : BeatView {
    bool pad = false, left = false, right = false;
    int bpm = -1;
    BeatColour colour;
    std::vector<std::pair<bool, bool>> redrawnLights;  // lights at each synchronous redraw
    void setPadState(bool on) override { pad = on; }
    void setLightStates(bool l, bool r) override { left = l, right = r; }
    void showReadout(int b, BeatColour c) override { bpm = b, colour = c; }
    void redrawNow() override { redrawnLights.emplace_back(left, right); }
};

struct Engine {
    RecordingView view;
    double now = 5000.0;  // the controller's clock, seconds
    BPMController c{&view, [this] { return now; }};
    Engine() {
        c.awakeFromNib();
        c.setActive(true);
    }
    // Taps at the given event times; the clock reads each tap 10 ms after its event.
    void tapAt(std::initializer_list<double> times) {
        for (double t : times) {
            now = t + 0.01;
            c.beat(t);
        }
    }
    void tapRun(double start, double interval, int count) {
        for (int k = 0; k < count; ++k) {
            now = start + k * interval + 0.01;
            c.beat(start + k * interval);
        }
    }
};

void expectColour(const BeatColour &got, double r, double g, double b) {
    EXPECT_NEAR(got.red, r, 1e-6);
    EXPECT_NEAR(got.green, g, 1e-6);
    EXPECT_NEAR(got.blue, b, 1e-6);
}

TEST(BPMController, StartsAtSixtyWithTheClockRunningFromNow) {
    Engine e;
    EXPECT_DOUBLE_EQ(e.c.avgBeat(), 1.0);
    EXPECT_TRUE(e.c.clockRunning());
    EXPECT_DOUBLE_EQ(e.c.nextTick(), 5001.0);
    EXPECT_DOUBLE_EQ(e.c.clockPeriod(), 1.0);
}

TEST(BPMController, FirstTapShowsTheInitialTempoInFullGreyAndRephasesTheClock) {
    Engine e;
    e.tapAt({100.0});
    EXPECT_EQ(e.c.validBeats(), 0);
    EXPECT_EQ(e.view.bpm, 60);
    EXPECT_DOUBLE_EQ(e.c.greyFraction(), 1.0);
    EXPECT_DOUBLE_EQ(e.c.blueFraction(), 0.0);
    expectColour(e.view.colour, 0.5, 0.5, 0.5);
    EXPECT_DOUBLE_EQ(e.c.nextTick(), 100.01 + 1.0);
    EXPECT_DOUBLE_EQ(e.c.clockPeriod(), 1.0);
}

TEST(BPMController, SecondTapHalfASecondLater) {
    Engine e;
    e.tapAt({100.0, 100.5});
    EXPECT_EQ(e.c.validBeats(), 1);
    EXPECT_DOUBLE_EQ(e.c.avgBeat(), 0.5);
    EXPECT_EQ(e.view.bpm, 120);
    EXPECT_NEAR(e.c.greyFraction(), 4.0 / 6.0, 1e-12);
    EXPECT_NEAR(e.c.blueFraction(), 1.0 / 31.0, 1e-12);
    const double g = 4.0 / 6.0;
    expectColour(e.view.colour, g * 0.5, g * 0.5, (1 - g) / 31.0 + g * 0.5);
}

TEST(BPMController, ThirtyTwoRegularTapsGiveThirtyOneIntervalsInFullBlue) {
    Engine e;
    e.tapRun(100.0, 0.5, 32);
    EXPECT_EQ(e.c.validBeats(), 31);
    EXPECT_EQ(e.view.bpm, 120);
    EXPECT_DOUBLE_EQ(e.c.blueFraction(), 1.0);
    EXPECT_DOUBLE_EQ(e.c.greyFraction(), -1.0);
    expectColour(e.view.colour, 0, 0, 1);  // the negative grey fraction counts as none
    e.tapAt({116.0});                      // the history keeps 32 taps: still 31 intervals
    EXPECT_EQ(e.c.validBeats(), 31);
}

TEST(BPMController, TempoChanges) {
    struct Case {
        const char *name;
        double older, newer;  // intervals of the earlier run and of the three newest taps
        int validBeats, bpm;
        double grey;  // the blue fraction is validBeats / 31
    };
    const Case cases[] = {
        {"slower to faster: 50 % off ends the scan", 0.6, 0.4, 3, 150, 0.0},  // no spread, few taps
        {"faster to slower: 33 % off ends the scan", 0.4, 0.6, 3, 100, 0.0},
        // (3 x 0.4 + 28 x 0.5) / 31 = 0.4903 s; spread 0.0295 s, 6.03 % of it
        {"25 % longer intervals are averaged in", 0.5, 0.4, 31, 122, 0.20594},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Engine e;
        e.tapRun(100.0, k.older, 30);
        const double last = 100.0 + 29 * k.older;
        e.tapAt({last + k.newer, last + 2 * k.newer, last + 3 * k.newer});
        EXPECT_EQ(e.c.validBeats(), k.validBeats);
        EXPECT_EQ(e.view.bpm, k.bpm);
        EXPECT_NEAR(e.c.greyFraction(), k.grey, 1e-4);
        EXPECT_NEAR(e.c.blueFraction(), k.validBeats / 31.0, 1e-12);
        const double g = std::clamp(k.grey, 0.0, 1.0);
        expectColour(e.view.colour, g * 0.5, g * 0.5, (1 - g) * k.validBeats / 31.0 + g * 0.5);
    }
}

TEST(BPMController, PausesEndTheRunAtTwoSecondsInSinglePrecision) {
    struct Case {
        const char *name;
        double gap;
        int validBeats, bpm;
        double grey;
    };
    const Case cases[] = {
        {"just over 2 s in double, 2.0 in single precision: counts", 2.0 + 1e-8, 1, 30, 4.0 / 6.0},
        {"a longer pause ends the run", 2.001, 0, 60, 1.0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Engine e;
        e.tapAt({1000.0, 1000.0 + k.gap});
        EXPECT_EQ(e.c.validBeats(), k.validBeats);
        EXPECT_EQ(e.view.bpm, k.bpm);
        EXPECT_NEAR(e.c.greyFraction(), k.grey, 1e-6);
        EXPECT_NEAR(e.c.blueFraction(), k.validBeats / 31.0, 1e-12);
    }
}

TEST(BPMController, TapAfterALongPauseKeepsTheTempoInFullGreyAndRephases) {
    Engine e;
    e.tapRun(100.0, 0.5, 10);  // last tap at 104.5
    e.tapAt({107.0});
    EXPECT_EQ(e.c.validBeats(), 0);
    EXPECT_EQ(e.view.bpm, 120);
    EXPECT_DOUBLE_EQ(e.c.greyFraction(), 1.0);
    expectColour(e.view.colour, 0.5, 0.5, 0.5);
    EXPECT_DOUBLE_EQ(e.c.nextTick(), 107.01 + 0.5);
    EXPECT_DOUBLE_EQ(e.c.clockPeriod(), 0.5);
    e.tapAt({107.5});  // the next tap starts a new run
    EXPECT_EQ(e.c.validBeats(), 1);
}

TEST(BPMController, ATapNotLaterThanThePreviousStartsANewRun) {
    for (double again : {104.5, 104.0}) {  // the same time stamp, an earlier one
        SCOPED_TRACE(again);
        Engine e;
        e.tapRun(100.0, 0.5, 10);
        e.tapAt({again});
        EXPECT_EQ(e.c.validBeats(), 0);
        EXPECT_EQ(e.view.bpm, 120);
        EXPECT_GT(e.c.avgBeat(), 0.0);
        EXPECT_GT(e.c.clockPeriod(), 0.0);
        e.tapAt({again + 0.4});
        EXPECT_EQ(e.c.validBeats(), 1);
        EXPECT_EQ(e.view.bpm, 150);
    }
}

TEST(BPMController, TapsWhileInactiveChangeNothing) {
    Engine e;
    e.tapRun(100.0, 0.5, 4);
    const auto history = e.c.beatArray();
    e.c.setActive(false);
    EXPECT_FALSE(e.c.clockRunning());
    EXPECT_FALSE(e.view.left);
    EXPECT_FALSE(e.view.right);
    const bool pad = e.view.pad;
    e.tapAt({102.0, 102.3});
    EXPECT_EQ(e.c.beatArray(), history);
    EXPECT_EQ(e.view.bpm, 120);
    EXPECT_EQ(e.view.pad, pad);
    EXPECT_FALSE(e.c.clockRunning());
}

TEST(BPMController, TapFlashesThePadAndBothLightsThenTheTicksAlternate) {
    Engine e;
    const size_t before = e.view.redrawnLights.size();
    const bool pad = e.view.pad;
    e.tapAt({100.0});
    EXPECT_NE(e.view.pad, pad);
    ASSERT_GT(e.view.redrawnLights.size(), before);
    EXPECT_EQ(e.view.redrawnLights[before], std::make_pair(true, true));  // lit while processed
    EXPECT_FALSE(e.view.left);
    EXPECT_FALSE(e.view.right);
    std::vector<std::pair<bool, bool>> ticks;
    for (int k = 0; k < 4; ++k) {
        e.c.simuBeat();
        ticks.emplace_back(e.view.left, e.view.right);
    }
    const std::vector<std::pair<bool, bool>> expected{{true, false}, {false, true}, {true, false}, {false, true}};
    EXPECT_EQ(ticks, expected);
}

TEST(BPMController, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(BPMController::roundedBpm(60.0 / 120.5), 121);
    EXPECT_EQ(BPMController::roundedBpm(60.0 / 120.49), 120);
    EXPECT_EQ(BPMController::roundedBpm(0.5), 120);
}

TEST(BPMController, ColourBlendsClampTheirFractions) {
    struct Case {
        double blue, grey, r, g, b;
    };
    const Case cases[] = {
        {1.0, -1.0, 0, 0, 1},      {0.0, 1.0, 0.5, 0.5, 0.5}, {0.5, 1.7, 0.5, 0.5, 0.5},
        {0.5, 0.5, 0.25, 0.25, 0.5}, {1.5, 0.0, 0, 0, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.blue << " " << k.grey);
        expectColour(BPMController::confidenceColour(k.blue, k.grey), k.r, k.g, k.b);
    }
}

// The real clock: ticks come from the event loop at the tapped tempo, in phase with the tap.
TEST(BPMController, ClockTicksInPhaseWithTheLastTap) {
    struct TickView : RecordingView {
        QElapsedTimer since;
        std::vector<double> ticks;
        void redrawNow() override {
            if (!(left && right))
                ticks.push_back(since.nsecsElapsed() / 1e9);
        }
    } view;
    BPMController c(&view);
    c.awakeFromNib();
    c.setActive(true);
    const double t0 = EventClock::monotonicSeconds();
    c.beat(t0 - 0.2);
    view.since.start();
    c.beat(t0);  // interval 0.2 s: ticks at 0.2, 0.4, 0.6 ... after this tap
    view.ticks.clear();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 700)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    ASSERT_GE(view.ticks.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(view.ticks[k], 0.2 * (k + 1), 0.06) << "tick " << k;
}

}  // namespace
