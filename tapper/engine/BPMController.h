#pragma once

#include "BeatView.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>

// The tap tempo engine: a history of the last 32 tap times, the average beat interval
// with its outlier rule, the confidence colour of the readout, and the beat clock that
// blinks the two lights at the measured tempo. Main thread only; no widgets.
//
// Two time bases: tap times are the input events' own time stamps (seconds of the
// monotonic clock since boot, see EventClock); the beat clock is scheduled on the
// controller's clock (by default the same monotonic clock, read when the tap is handled).
class BPMController : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlots = 32;
    using Clock = std::function<double()>;

    explicit BPMController(BeatView *view, Clock clock = {}, QObject *parent = nullptr);

    // Start-up: no tap yet, 60 BPM, and the lights blinking once a second from now.
    void awakeFromNib();
    // One tap at the given event time (seconds). Ignored while not active.
    void beat(double eventTime);
    // Re-times the beat clock to `interval` and re-phases it so that it ticks at
    // lastBeat + interval, lastBeat + 2 interval, ... (clock time, seconds).
    void setBeatTimerWithInterval(double interval, double lastBeat);
    // One tick of the beat clock: the lights swap.
    void simuBeat();
    // Taps count only while active. Clearing it stops the clock and puts both lights out.
    void setActive(bool active);
    void stopBeatTimer();

    bool active() const { return active_; }
    double avgBeat() const { return avgBeat_; }
    double currentBeat() const { return currentBeat_; }
    int validBeats() const { return validBeats_; }
    double greyFraction() const { return greyFraction_; }
    double blueFraction() const { return blueFraction_; }
    int readout() const { return readout_; }
    BeatColour colour() const { return colour_; }
    bool padState() const { return pad_; }
    bool leftLight() const { return left_; }
    bool rightLight() const { return right_; }
    const std::array<double, kSlots> &beatArray() const { return beatArray_; }
    bool clockRunning() const { return clockRunning_; }
    double nextTick() const { return nextTick_; }    // clock time of the next tick
    double clockPeriod() const { return period_; }

    static int roundedBpm(double avgBeat);
    static BeatColour confidenceColour(double blueFraction, double greyFraction);

private:
    void scheduleNextTick();
    void onTimer();

    BeatView *view_;
    Clock clock_;
    QTimer beatTimer;
    std::array<double, kSlots> beatArray_{};
    double currentBeat_ = 0;
    double avgBeat_ = 1.0;
    bool stable_ = false;
    bool active_ = false;
    int validBeats_ = 0;
    double greyFraction_ = 1.0;
    double blueFraction_ = 0;
    int readout_ = 60;
    BeatColour colour_{0.5, 0.5, 0.5};
    bool pad_ = false, left_ = false, right_ = false;
    bool clockRunning_ = false;
    double nextTick_ = 0;
    double period_ = 1.0;
};
