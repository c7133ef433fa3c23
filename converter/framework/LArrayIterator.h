#pragma once
// A position in an LArray that survives changes to the array. The iterator registers with its
// array; when the current item is removed, the next Next returns the item that followed it, and
// insertions before the current item shift it. This lets a walk remove items as it goes.
#include <cstdint>

#include "LArray.h"

class LArrayIterator {
 public:
  enum : ArrayIndex { from_Start = 0, from_End = -1 };

  // position: from_Start (before the first item), from_End (after the last) or an index,
  // which becomes the current item.
  explicit LArrayIterator(const LArray& array, ArrayIndex position = from_Start);
  virtual ~LArrayIterator();
  LArrayIterator(const LArrayIterator&) = delete;
  LArrayIterator& operator=(const LArrayIterator&) = delete;

  void ResetTo(ArrayIndex position);
  // Index of the current item; 0 when there is none (before the start, or it was removed).
  ArrayIndex GetCurrentIndex() const { return mCurrIndex; }
  // Copies the current item; false when there is none.
  bool Current(void* outItem) const;
  // Steps forward and copies the new current item (when outItem is not null); false at the end.
  bool Next(void* outItem);
  // Steps forward; the new current item's bytes, or null at the end.
  void* PtrToNext();
  // Steps backward and copies the new current item; false before the start.
  bool Previous(void* outItem);
  void* PtrToPrevious();

  // Called by the array.
  void ItemsInserted(std::uint32_t count, ArrayIndex atIndex);
  void ItemsRemoved(std::uint32_t count, ArrayIndex atIndex);
  void ArrayDied() { mArray = nullptr; }

 protected:
  const LArray* mArray;
  ArrayIndex mCurrIndex = 0;  // 0: no current item
  ArrayIndex mNextIndex = 1;  // the item Next returns
};
