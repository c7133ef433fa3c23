// Held keys give one tap, whichever way the X server reports their repeats.
#include "KeyRepeatFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Key {
    bool press;
    uint32_t code, ms;
    bool flagged = false;
};

TEST(KeyRepeatFilter, CountsOnlyTheKeysOwnPresses) {
    struct Case {
        const char *name;
        std::vector<Key> events;
        std::vector<bool> taps;  // for each press: whether it is a tap
    };
    const Case cases[] = {
        {"release and press pairs with one time stamp (no detectable auto-repeat)",
         {{true, 65, 1000}, {false, 65, 1660}, {true, 65, 1660}, {false, 65, 1700}, {true, 65, 1700}, {false, 65, 1720}},
         {true, false, false}},
        {"the pair straddles a tick of the server's clock", {{true, 65, 1000}, {false, 65, 1660}, {true, 65, 1661}},
         {true, false}},
        {"presses without releases (detectable auto-repeat)", {{true, 65, 1000}, {true, 65, 1660}, {true, 65, 1700}},
         {true, false, false}},
        {"repeats the toolkit flagged", {{true, 65, 1000}, {false, 65, 1660, true}, {true, 65, 1660, true}},
         {true, false}},
        {"fast taps of one key are all taps", {{true, 65, 1000}, {false, 65, 1040}, {true, 65, 1090}, {false, 65, 1130}, {true, 65, 1180}},
         {true, true, true}},
        {"another key while one is held", {{true, 65, 1000}, {true, 38, 1200}, {false, 65, 1300}, {false, 38, 1350}},
         {true, true}},
        {"the server's clock wraps between release and press", {{true, 65, 0xFFFFFF00u}, {false, 65, 0xFFFFFFFFu}, {true, 65, 0}},
         {true, false}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        KeyRepeatFilter filter;
        std::vector<bool> taps;
        for (const Key &e : k.events) {
            if (e.press)
                taps.push_back(!filter.press(e.code, e.ms, e.flagged));
            else
                filter.release(e.code, e.ms, e.flagged);
        }
        EXPECT_EQ(taps, k.taps);
    }
}

}  // namespace
