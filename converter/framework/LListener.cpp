#include "LListener.h"

LListener::LListener() = default;

LListener::~LListener() {
  LBroadcaster* broadcaster = nullptr;
  while (mBroadcasters.GetCount() > 0) {
    mBroadcasters.FetchItemAt(1, broadcaster);
    broadcaster->RemoveListener(this);  // also removes it from our list
  }
}

bool LListener::HasBroadcaster(const LBroadcaster* broadcaster) const {
  LBroadcaster* key = const_cast<LBroadcaster*>(broadcaster);
  return mBroadcasters.FetchIndexOf(key) != LArray::index_Bad;
}

void LListener::AddBroadcaster(LBroadcaster* broadcaster) {
  if (!HasBroadcaster(broadcaster)) mBroadcasters.AddItem(broadcaster);
}

void LListener::RemoveBroadcaster(LBroadcaster* broadcaster) { mBroadcasters.Remove(broadcaster); }
