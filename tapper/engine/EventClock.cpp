#include "EventClock.h"

#include <ctime>

double EventClock::monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double EventClock::eventSeconds(uint32_t serverMs) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return eventSeconds(serverMs, static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

double EventClock::eventSeconds(uint32_t serverMs, int64_t nowMs) {
    // How long ago the event happened, on the 32-bit circle of the server's clock.
    auto lagOf = [&](int64_t base) {
        return static_cast<int32_t>(static_cast<uint32_t>(nowMs - base) - serverMs);
    };
    int32_t lag = lagOf(baseMs_);
    // An event is handled within moments of its stamp; a lag outside that window means
    // the server counts on another clock: take this event as happening now.
    if (lag < -1000 || lag > 10000) {
        baseMs_ = nowMs - static_cast<int64_t>(serverMs);
        lag = 0;
    }
    return static_cast<double>(nowMs - lag) / 1000.0;
}
