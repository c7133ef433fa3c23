#pragma once

#include <cstdint>
#include <unordered_map>

// Tells a key's own presses from its auto-repeats. The toolkit flags some repeats itself;
// an X server without detectable auto-repeat sends every repeat as a release and a press
// carrying the same time stamp, and a press of a key that is still down is a repeat too.
// Main thread only.
class KeyRepeatFilter {
public:
    // A press: true when it is an auto-repeat.
    bool press(uint32_t scanCode, uint32_t serverMs, bool flaggedRepeat);
    void release(uint32_t scanCode, uint32_t serverMs, bool flaggedRepeat = false);
    // The keyboard left the window: releases from now on go elsewhere, so no key is known
    // to be down any more.
    void forgetKeys() { keys_.clear(); }

private:
    struct KeyState {
        bool down = false;
        bool released = false;
        uint32_t releasedAt = 0;
    };
    std::unordered_map<uint32_t, KeyState> keys_;
};
