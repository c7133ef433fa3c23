#pragma once
// The parameter record of most broadcast messages: the sender, a 32-bit value (preference key,
// progress value, key modifiers), a pointer (a dropped item, a name), a second 32-bit value
// (progress total) and six numbers; everything zero unless set.
#include <cstdint>

class LBroadcaster;

struct ZBroadcastMessage {
  LBroadcaster* mSender = nullptr;
  std::int32_t mValue = 0;
  void* mPtr = nullptr;
  std::int32_t mValue2 = 0;
  float mFloats[6] = {0, 0, 0, 0, 0, 0};
};
