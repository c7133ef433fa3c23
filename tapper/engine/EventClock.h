#pragma once

#include <cstdint>

// Converts the time stamps of X input events (milliseconds of the X server's clock,
// 32 bits, wrapping after 49.7 days) into seconds of this machine's monotonic clock since
// boot. A local X server counts on that same clock, so the stamp is taken as its low 32
// bits; a server on another clock is followed through an offset learned from the events.
class EventClock {
public:
    static double monotonicSeconds();

    // `nowMs` is the monotonic clock in milliseconds when the event is handled.
    double eventSeconds(uint32_t serverMs, int64_t nowMs);
    double eventSeconds(uint32_t serverMs);

private:
    int64_t baseMs_ = 0;  // monotonic ms at which the server's clock read 0 (mod 2^32)
};
