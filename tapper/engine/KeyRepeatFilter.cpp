#include "KeyRepeatFilter.h"

bool KeyRepeatFilter::press(uint32_t scanCode, uint32_t serverMs, bool flaggedRepeat) {
    KeyState &k = keys_[scanCode];
    // The release of a repeat pair comes with the press's own time stamp (at most 1 ms
    // apart when the server's clock ticks between them).
    const bool repeat = flaggedRepeat || k.down || (k.released && serverMs - k.releasedAt <= 1);
    k.down = true;
    return repeat;
}

void KeyRepeatFilter::release(uint32_t scanCode, uint32_t serverMs, bool) {
    KeyState &k = keys_[scanCode];
    k.down = false;
    k.released = true;
    k.releasedAt = serverMs;
}
