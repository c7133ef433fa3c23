#include "BPMController.h"

#include "EventClock.h"

#include <algorithm>
#include <cmath>

BPMController::BPMController(BeatView *view, Clock clock, QObject *parent)
    : QObject(parent), view_(view), clock_(clock ? std::move(clock) : Clock(&EventClock::monotonicSeconds)) {
    beatTimer.setSingleShot(true);
    beatTimer.setTimerType(Qt::PreciseTimer);
    connect(&beatTimer, &QTimer::timeout, this, &BPMController::onTimer);
}

void BPMController::awakeFromNib() {
    currentBeat_ = 0;
    avgBeat_ = 1.0;
    stopBeatTimer();
    setBeatTimerWithInterval(1.0, clock_());
}

int BPMController::roundedBpm(double avgBeat) {
    return static_cast<int>(std::lround(60.0 / avgBeat));  // halves away from zero
}

BeatColour BPMController::confidenceColour(double blueFraction, double greyFraction) {
    // Fractions outside 0..1 take the nearer end, so that a very regular run stays fully
    // blue instead of overshooting into an invalid colour.
    const double b = std::clamp(blueFraction, 0.0, 1.0);
    const double g = std::clamp(greyFraction, 0.0, 1.0);
    const BeatColour own{0, 0, b};  // black blended towards blue
    return {(1 - g) * own.red + g * 0.5, (1 - g) * own.green + g * 0.5, (1 - g) * own.blue + g * 0.5};
}

void BPMController::beat(double eventTime) {
    if (!active_)
        return;
    const double currentTime = clock_();
    currentBeat_ = eventTime;

    left_ = right_ = true;
    pad_ = !pad_;
    if (view_) {
        view_->setLightStates(left_, right_);
        view_->setPadState(pad_);
        view_->redrawNow();
    }

    for (int k = kSlots - 1; k > 0; --k)
        beatArray_[k] = beatArray_[k - 1];
    beatArray_[0] = currentBeat_;

    int i = 0;
    for (; i < kSlots - 1; ++i) {
        const float beatDifference = static_cast<float>(beatArray_[i] - beatArray_[i + 1]);
        stable_ = std::fabs((beatDifference - avgBeat_) / avgBeat_) < 0.3;
        if (beatDifference > 2.0)
            break;  // a pause of more than two seconds ends the run
        if (i > 2 && !stable_)
            break;  // from the fourth interval on, an outlier ends the scan
        if (beatArray_[i] == 0 || beatArray_[i + 1] == 0)
            break;  // an empty slot is no tap: no interval against it
        if (!(beatDifference > 0))
            break;  // a tap not later than the one before starts a new run
        avgBeat_ = (i * avgBeat_ + beatDifference) / (i + 1);
    }
    validBeats_ = i;

    float deviation = 0;
    if (validBeats_ > 0) {
        float sum = 0;
        for (int j = 0; j < validBeats_; ++j) {
            const double d = (beatArray_[j] - beatArray_[j + 1]) - avgBeat_;
            sum += static_cast<float>(d * d);
        }
        deviation = std::sqrt(sum / static_cast<float>(validBeats_));
    }
    double grey = (deviation / avgBeat_ - 0.05) * 20.0;
    if (validBeats_ <= 5)
        grey = (validBeats_ * grey + (6 - validBeats_)) / 6.0;
    greyFraction_ = grey;
    blueFraction_ = validBeats_ / 31.0;

    readout_ = roundedBpm(avgBeat_);
    colour_ = confidenceColour(blueFraction_, greyFraction_);
    if (view_)
        view_->showReadout(readout_, colour_);

    left_ = right_ = false;
    if (view_)
        view_->setLightStates(left_, right_);

    setBeatTimerWithInterval(avgBeat_, currentTime);
}

void BPMController::setBeatTimerWithInterval(double interval, double lastBeat) {
    stopBeatTimer();
    period_ = interval;
    nextTick_ = lastBeat + interval;
    clockRunning_ = true;
    scheduleNextTick();
}

void BPMController::scheduleNextTick() {
    // Each tick is scheduled for its own instant (not as a fixed millisecond period), so
    // the lights stay in phase with the last tap however long the clock runs.
    const double wait = nextTick_ - clock_();
    beatTimer.start(std::max(0, static_cast<int>(std::lround(wait * 1000.0))));
}

void BPMController::onTimer() {
    if (!clockRunning_)
        return;
    simuBeat();
    const double now = clock_();
    nextTick_ += period_;
    if (nextTick_ < now)  // the loop was blocked for longer than a beat: skip the missed ticks
        nextTick_ += std::ceil((now - nextTick_) / period_) * period_;
    scheduleNextTick();
}

void BPMController::simuBeat() {
    left_ = !left_;
    right_ = !left_;
    if (view_) {
        view_->setLightStates(left_, right_);
        view_->redrawNow();
    }
}

void BPMController::stopBeatTimer() {
    beatTimer.stop();
    clockRunning_ = false;
}

void BPMController::setActive(bool active) {
    active_ = active;
    if (!active) {
        stopBeatTimer();
        left_ = right_ = false;
        if (view_) {
            view_->setLightStates(false, false);
            view_->redrawNow();
        }
    }
}
