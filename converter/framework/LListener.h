#pragma once
// Receives broadcast messages; keeps the list of the broadcasters it listens to, and detaches
// from all of them when it dies. Main thread only.
#include "LBroadcaster.h"

class LListener {
 public:
  LListener();
  virtual ~LListener();
  LListener(const LListener&) = delete;
  LListener& operator=(const LListener&) = delete;

  virtual void ListenToMessage(MessageT message, void* param) = 0;

  void StartListening() { mIsListening = true; }
  void StopListening() { mIsListening = false; }
  bool IsListening() const { return mIsListening; }
  bool HasBroadcaster(const LBroadcaster* broadcaster) const;

 private:
  friend class LBroadcaster;
  void AddBroadcaster(LBroadcaster* broadcaster);
  void RemoveBroadcaster(LBroadcaster* broadcaster);

  TArray<LBroadcaster*> mBroadcasters;
  bool mIsListening = true;
};
