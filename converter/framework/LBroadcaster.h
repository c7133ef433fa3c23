#pragma once
// Sends messages to its listeners, in the order they were added. Listeners may be added or
// removed while a broadcast runs. A dying broadcaster first broadcasts msg_BroadcasterDied
// (202) with itself as parameter, then detaches from every listener. Main thread only.
#include <cstdint>

#include "MavTypes.h"
#include "TArray.h"

class LListener;

using MessageT = std::int32_t;
enum : MessageT { msg_BroadcasterDied = 202 };

class LBroadcaster {
 public:
  LBroadcaster();
  virtual ~LBroadcaster();
  LBroadcaster(const LBroadcaster&) = delete;
  LBroadcaster& operator=(const LBroadcaster&) = delete;

  // Adds the listener at the end unless it is already there; the listener records us.
  void AddListener(LListener* listener);
  void RemoveListener(LListener* listener);
  bool HasListener(const LListener* listener) const;

  // Calls ListenToMessage(message, param) on every listener whose listening is on, while
  // broadcasting is on.
  void BroadcastMessage(MessageT message, void* param = nullptr);

  void StartBroadcasting() { mIsBroadcasting = true; }
  void StopBroadcasting() { mIsBroadcasting = false; }
  bool IsBroadcasting() const { return mIsBroadcasting; }

 private:
  friend class LListener;
  TArray<LListener*> mListeners;
  bool mIsBroadcasting = true;
};
