#pragma once
// A growable array of fixed-size items, stored by value (bytes are copied, so items must be
// trivially copyable). Indexes run from 1 to the count; 0 means "not found". Iterators attached
// to the array (LArrayIterator) are told about every insertion and removal, so a walk survives
// changes made during it. No synchronisation: callers on several threads lock around it.
#include <cstdint>
#include <vector>

class LArrayIterator;
class LComparator;

using ArrayIndex = std::int32_t;

class LArray {
 public:
  enum : ArrayIndex { index_Bad = 0, index_First = 1, index_Last = 0x7FFFFFFF };

  // An array of items of itemSize bytes. Without a comparator the shared byte comparator is used.
  // keepSorted: every addition goes to its sorted position.
  explicit LArray(std::uint32_t itemSize = sizeof(void*), LComparator* comparator = nullptr,
                  bool keepSorted = false, bool ownsComparator = false);
  virtual ~LArray();
  LArray(const LArray&) = delete;
  LArray& operator=(const LArray&) = delete;

  std::uint32_t GetCount() const { return mItemCount; }
  bool ValidIndex(ArrayIndex index) const { return index >= 1 && index <= ArrayIndex(mItemCount); }

  virtual std::uint32_t GetItemSize(ArrayIndex index) const;
  virtual std::uint32_t GrabItemSize(ArrayIndex index) const;
  // Copies the item at index; false when the index is out of range.
  virtual bool FetchItemAt(ArrayIndex index, void* outItem) const;
  // The same, ioSize giving the room in outItem and returning the bytes copied.
  virtual bool FetchItemAt(ArrayIndex index, void* outItem, std::uint32_t& ioSize) const;
  // Index of the first item equal to item (binary search when sorted), 0 when none.
  virtual ArrayIndex FetchIndexOf(const void* item, std::uint32_t size = 0) const;

  // Appends (or inserts at the sorted position of a keep-sorted array); returns the new index,
  // or 0 while the array is locked.
  virtual ArrayIndex AddItem(const void* item, std::uint32_t size = 0);
  // Inserts count copies of item at atIndex (past the end appends); returns the first new index,
  // or 0 while locked. A keep-sorted array ignores atIndex.
  virtual ArrayIndex InsertItemsAt(std::uint32_t count, ArrayIndex atIndex, const void* item,
                                   std::uint32_t size = 0);
  // Removes count items from atIndex on (fewer when the array ends earlier).
  virtual void RemoveItemsAt(std::uint32_t count, ArrayIndex atIndex);
  virtual void RemoveLastItem();
  virtual void RemoveLastItem(void* outItem);
  // Overwrites count items from atIndex on with copies of item; returns atIndex (0 when out of range).
  virtual ArrayIndex AssignItemsAt(std::uint32_t count, ArrayIndex atIndex, const void* item,
                                   std::uint32_t size = 0);
  virtual void SwapItems(ArrayIndex index1, ArrayIndex index2);
  virtual void MoveItem(ArrayIndex fromIndex, ArrayIndex toIndex);
  // Removes the first item equal to item.
  virtual void Remove(const void* item, std::uint32_t size = 0);
  // Pointer to the item's bytes (valid until the next change), null when out of range.
  virtual void* GetItemPtr(ArrayIndex index) const;
  virtual void AdjustAllocation(std::uint32_t extraItems);
  // Shell sort with the comparator (does nothing when already sorted); marks the array sorted.
  virtual void Sort();
  virtual ArrayIndex FetchIndexOfKey(const void* key) const;
  // Where item would go to keep the array sorted (after equal items); count + 1 when unsorted.
  virtual ArrayIndex FetchInsertIndexOf(const void* item, std::uint32_t size = 0) const;
  virtual ArrayIndex FetchInsertIndexOfKey(const void* key) const;

  // Replaces the comparator (deleting an owned one); marks a non-empty array unsorted and sorts
  // at once when the array keeps itself sorted.
  void SetComparator(LComparator* comparator, bool takeOwnership);
  LComparator* GetComparator() const { return mComparator; }
  void SetKeepSorted(bool keepSorted);
  bool IsKeepSorted() const { return mKeepSorted; }
  bool IsSorted() const { return mIsSorted; }

  // Nested locks: while locked, AddItem and InsertItemsAt refuse. Searches lock while they run.
  void Lock() const { ++mLockCount; }
  void Unlock() const {
    if (mLockCount > 0) --mLockCount;
  }
  bool IsLocked() const { return mLockCount > 0; }

  void AttachIterator(LArrayIterator* iterator) const;
  void DetachIterator(LArrayIterator* iterator) const;

 protected:
  virtual void PeekItem(ArrayIndex index, void* outItem) const;
  virtual void PokeItem(ArrayIndex index, const void* item);
  virtual void InternalAdjustAllocation(std::uint32_t itemCount);
  virtual void ShiftItems(ArrayIndex startIndex, ArrayIndex endIndex, std::int32_t byCount);
  virtual void StoreNewItems(std::uint32_t count, ArrayIndex atIndex, const void* item);
  virtual void InternalSwapItems(ArrayIndex index1, ArrayIndex index2);
  virtual void InternalMoveItem(ArrayIndex fromIndex, ArrayIndex toIndex);
  virtual void InternalCopyItem(ArrayIndex sourceIndex, ArrayIndex destIndex);
  virtual std::uint32_t GrabItemRangeSize(ArrayIndex startIndex, ArrayIndex endIndex) const;

  void ItemsInserted(std::uint32_t count, ArrayIndex atIndex);
  void ItemsRemoved(std::uint32_t count, ArrayIndex atIndex);
  unsigned char* ItemAddress(ArrayIndex index) const;

  std::uint32_t mItemSize;
  std::uint32_t mItemCount = 0;
  mutable std::vector<unsigned char> mItems;
  mutable std::int32_t mLockCount = 0;
  mutable std::vector<LArrayIterator*> mIterators;
  LComparator* mComparator;
  bool mOwnsComparator;
  bool mIsSorted = true;
  bool mKeepSorted;
};
