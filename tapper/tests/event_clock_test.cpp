// Input event time stamps (32-bit milliseconds of the X server) on the monotonic clock.
#include "EventClock.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kWrap = int64_t(1) << 32;

TEST(EventClock, ServerOnTheMonotonicClock) {
    struct Case {
        const char *name;
        uint32_t server;
        int64_t now;
        double expected;
    };
    const Case cases[] = {
        {"handled 15 ms after the event", 1'000'000, 1'000'015, 1000.0},
        {"the server's clock wrapped after 49.7 days", 400, kWrap + 500, (kWrap + 400) / 1000.0},
        {"the event just before the wrap, handled just after", uint32_t(kWrap - 30), kWrap + 20, (kWrap - 30) / 1000.0},
        {"a young server, an old machine: the stamp is still since boot", 1'500, 1'520, 1.5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EventClock clock;
        EXPECT_DOUBLE_EQ(clock.eventSeconds(k.server, k.now), k.expected);
    }
}

TEST(EventClock, ServerOnAnotherClockKeepsTheIntervalsOfItsStamps) {
    EventClock clock;
    // The server started 3 s ago on a machine up for 1000 s: stamps are far behind.
    const double first = clock.eventSeconds(3'000, 1'000'000);
    EXPECT_DOUBLE_EQ(first, 1000.0);
    // The next event 500 ms later by the server, handled 40 ms late: 0.5 s apart all the same.
    EXPECT_DOUBLE_EQ(clock.eventSeconds(3'500, 1'000'540) - first, 0.5);
    EXPECT_DOUBLE_EQ(clock.eventSeconds(4'000, 1'001'001) - first, 1.0);
}

}  // namespace
