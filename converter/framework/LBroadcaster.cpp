#include "LBroadcaster.h"

#include "LListener.h"

LBroadcaster::LBroadcaster() = default;

LBroadcaster::~LBroadcaster() {
  BroadcastMessage(msg_BroadcasterDied, this);
  LListener* listener = nullptr;
  while (mListeners.GetCount() > 0) {
    mListeners.FetchItemAt(1, listener);
    mListeners.RemoveItemsAt(1, 1);
    listener->RemoveBroadcaster(this);
  }
}

void LBroadcaster::AddListener(LListener* listener) {
  if (!listener || HasListener(listener)) return;
  mListeners.AddItem(listener);
  listener->AddBroadcaster(this);
}

void LBroadcaster::RemoveListener(LListener* listener) {
  if (!listener) return;
  mListeners.Remove(listener);
  listener->RemoveBroadcaster(this);
}

bool LBroadcaster::HasListener(const LListener* listener) const {
  LListener* key = const_cast<LListener*>(listener);
  return mListeners.FetchIndexOf(key) != LArray::index_Bad;
}

void LBroadcaster::BroadcastMessage(MessageT message, void* param) {
  if (!mIsBroadcasting) return;
  // The iterator keeps its place when a listener removes itself or another one meanwhile.
  TArrayIterator<LListener*> it(mListeners);
  LListener* listener = nullptr;
  while (it.Next(listener)) {
    if (listener->IsListening()) listener->ListenToMessage(message, param);
  }
}
