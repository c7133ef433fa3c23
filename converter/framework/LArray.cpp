#include "LArray.h"

#include <algorithm>
#include <cstring>

#include "LArrayIterator.h"
#include "LComparator.h"

namespace {
// Locks an array for the duration of a search.
class SearchLock {
 public:
  explicit SearchLock(const LArray& array) : mArray(array) { mArray.Lock(); }
  ~SearchLock() { mArray.Unlock(); }

 private:
  const LArray& mArray;
};
}  // namespace

LArray::LArray(std::uint32_t itemSize, LComparator* comparator, bool keepSorted, bool ownsComparator)
    : mItemSize(itemSize == 0 ? 1 : itemSize),
      mComparator(comparator ? comparator : LComparator::GetComparator()),
      mOwnsComparator(comparator != nullptr && ownsComparator),
      mKeepSorted(keepSorted) {}

LArray::~LArray() {
  for (LArrayIterator* it : mIterators) it->ArrayDied();
  if (mOwnsComparator) delete mComparator;
}

unsigned char* LArray::ItemAddress(ArrayIndex index) const {
  return mItems.data() + std::size_t(index - 1) * mItemSize;
}

std::uint32_t LArray::GetItemSize(ArrayIndex) const { return mItemSize; }
std::uint32_t LArray::GrabItemSize(ArrayIndex) const { return mItemSize; }

std::uint32_t LArray::GrabItemRangeSize(ArrayIndex startIndex, ArrayIndex endIndex) const {
  return endIndex < startIndex ? 0 : std::uint32_t(endIndex - startIndex + 1) * mItemSize;
}

bool LArray::FetchItemAt(ArrayIndex index, void* outItem) const {
  if (!ValidIndex(index)) return false;
  PeekItem(index, outItem);
  return true;
}

bool LArray::FetchItemAt(ArrayIndex index, void* outItem, std::uint32_t& ioSize) const {
  if (!ValidIndex(index)) {
    ioSize = 0;
    return false;
  }
  ioSize = std::min(ioSize, mItemSize);
  std::memcpy(outItem, ItemAddress(index), ioSize);
  return true;
}

void LArray::PeekItem(ArrayIndex index, void* outItem) const {
  std::memcpy(outItem, ItemAddress(index), mItemSize);
}

void LArray::PokeItem(ArrayIndex index, const void* item) {
  std::memcpy(ItemAddress(index), item, mItemSize);
}

ArrayIndex LArray::FetchIndexOf(const void* item, std::uint32_t size) const {
  if (size == 0) size = mItemSize;
  SearchLock lock(*this);
  if (mIsSorted && mItemCount > 1) {
    // Leftmost item not sorting before the wanted one.
    ArrayIndex lo = 1, hi = ArrayIndex(mItemCount) + 1;
    while (lo < hi) {
      const ArrayIndex mid = lo + (hi - lo) / 2;
      if (mComparator->Compare(ItemAddress(mid), item, mItemSize, size) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo <= ArrayIndex(mItemCount) && mComparator->IsEqualTo(ItemAddress(lo), item, mItemSize, size))
      return lo;
    return index_Bad;
  }
  for (ArrayIndex i = 1; i <= ArrayIndex(mItemCount); ++i) {
    if (mComparator->IsEqualTo(ItemAddress(i), item, mItemSize, size)) return i;
  }
  return index_Bad;
}

ArrayIndex LArray::FetchIndexOfKey(const void* key) const {
  SearchLock lock(*this);
  if (mIsSorted && mItemCount > 1) {
    ArrayIndex lo = 1, hi = ArrayIndex(mItemCount) + 1;
    while (lo < hi) {
      const ArrayIndex mid = lo + (hi - lo) / 2;
      if (mComparator->CompareToKey(ItemAddress(mid), mItemSize, key) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo <= ArrayIndex(mItemCount) && mComparator->IsEqualToKey(ItemAddress(lo), mItemSize, key))
      return lo;
    return index_Bad;
  }
  for (ArrayIndex i = 1; i <= ArrayIndex(mItemCount); ++i) {
    if (mComparator->IsEqualToKey(ItemAddress(i), mItemSize, key)) return i;
  }
  return index_Bad;
}

ArrayIndex LArray::FetchInsertIndexOf(const void* item, std::uint32_t size) const {
  if (size == 0) size = mItemSize;
  if (!mIsSorted) return ArrayIndex(mItemCount) + 1;
  SearchLock lock(*this);
  ArrayIndex lo = 1, hi = ArrayIndex(mItemCount) + 1;
  while (lo < hi) {
    const ArrayIndex mid = lo + (hi - lo) / 2;
    if (mComparator->Compare(ItemAddress(mid), item, mItemSize, size) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

ArrayIndex LArray::FetchInsertIndexOfKey(const void* key) const {
  if (!mIsSorted) return ArrayIndex(mItemCount) + 1;
  SearchLock lock(*this);
  ArrayIndex lo = 1, hi = ArrayIndex(mItemCount) + 1;
  while (lo < hi) {
    const ArrayIndex mid = lo + (hi - lo) / 2;
    if (mComparator->CompareToKey(ItemAddress(mid), mItemSize, key) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

ArrayIndex LArray::AddItem(const void* item, std::uint32_t size) {
  return InsertItemsAt(1, index_Last, item, size);
}

ArrayIndex LArray::InsertItemsAt(std::uint32_t count, ArrayIndex atIndex, const void* item,
                                 std::uint32_t) {
  if (IsLocked() || count == 0) return index_Bad;
  if (mKeepSorted) {
    Sort();
    atIndex = FetchInsertIndexOf(item, mItemSize);
  } else if (atIndex < 1 || atIndex > ArrayIndex(mItemCount)) {
    atIndex = ArrayIndex(mItemCount) + 1;
  }
  InternalAdjustAllocation(mItemCount + count);
  ShiftItems(atIndex, ArrayIndex(mItemCount), ArrayIndex(count));
  mItemCount += count;
  StoreNewItems(count, atIndex, item);
  if (!mKeepSorted && mItemCount > 1) mIsSorted = false;
  ItemsInserted(count, atIndex);
  return atIndex;
}

void LArray::RemoveItemsAt(std::uint32_t count, ArrayIndex atIndex) {
  if (!ValidIndex(atIndex) || count == 0) return;
  count = std::min(count, mItemCount - std::uint32_t(atIndex) + 1);
  ShiftItems(atIndex + ArrayIndex(count), ArrayIndex(mItemCount), -ArrayIndex(count));
  mItemCount -= count;
  if (mItemCount <= 1) mIsSorted = true;
  ItemsRemoved(count, atIndex);
}

void LArray::RemoveLastItem() { RemoveItemsAt(1, ArrayIndex(mItemCount)); }

void LArray::RemoveLastItem(void* outItem) {
  if (mItemCount == 0) return;
  PeekItem(ArrayIndex(mItemCount), outItem);
  RemoveLastItem();
}

ArrayIndex LArray::AssignItemsAt(std::uint32_t count, ArrayIndex atIndex, const void* item,
                                 std::uint32_t) {
  if (!ValidIndex(atIndex)) return index_Bad;
  count = std::min(count, mItemCount - std::uint32_t(atIndex) + 1);
  for (std::uint32_t i = 0; i < count; ++i) PokeItem(atIndex + ArrayIndex(i), item);
  if (mItemCount > 1) mIsSorted = false;
  if (mKeepSorted) Sort();
  return atIndex;
}

void LArray::SwapItems(ArrayIndex index1, ArrayIndex index2) {
  if (!ValidIndex(index1) || !ValidIndex(index2) || index1 == index2) return;
  InternalSwapItems(index1, index2);
  mIsSorted = false;
}

void LArray::MoveItem(ArrayIndex fromIndex, ArrayIndex toIndex) {
  if (!ValidIndex(fromIndex) || !ValidIndex(toIndex) || fromIndex == toIndex) return;
  InternalMoveItem(fromIndex, toIndex);
  // Iterators see the move as a removal followed by an insertion.
  ItemsRemoved(1, fromIndex);
  ItemsInserted(1, toIndex);
  mIsSorted = false;
}

void LArray::Remove(const void* item, std::uint32_t size) {
  const ArrayIndex index = FetchIndexOf(item, size);
  if (index != index_Bad) RemoveItemsAt(1, index);
}

void* LArray::GetItemPtr(ArrayIndex index) const {
  return ValidIndex(index) ? ItemAddress(index) : nullptr;
}

void LArray::AdjustAllocation(std::uint32_t extraItems) {
  InternalAdjustAllocation(mItemCount + extraItems);
}

void LArray::InternalAdjustAllocation(std::uint32_t itemCount) {
  const std::size_t bytes = std::size_t(itemCount) * mItemSize;
  if (mItems.size() < bytes) mItems.resize(std::max(bytes, mItems.size() * 2));
}

void LArray::ShiftItems(ArrayIndex startIndex, ArrayIndex endIndex, std::int32_t byCount) {
  if (endIndex < startIndex) return;
  std::memmove(ItemAddress(startIndex + byCount), ItemAddress(startIndex),
               GrabItemRangeSize(startIndex, endIndex));
}

void LArray::StoreNewItems(std::uint32_t count, ArrayIndex atIndex, const void* item) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (item)
      PokeItem(atIndex + ArrayIndex(i), item);
    else
      std::memset(ItemAddress(atIndex + ArrayIndex(i)), 0, mItemSize);
  }
}

void LArray::InternalSwapItems(ArrayIndex index1, ArrayIndex index2) {
  std::vector<unsigned char> tmp(mItemSize);
  std::memcpy(tmp.data(), ItemAddress(index1), mItemSize);
  std::memcpy(ItemAddress(index1), ItemAddress(index2), mItemSize);
  std::memcpy(ItemAddress(index2), tmp.data(), mItemSize);
}

void LArray::InternalMoveItem(ArrayIndex fromIndex, ArrayIndex toIndex) {
  std::vector<unsigned char> tmp(mItemSize);
  std::memcpy(tmp.data(), ItemAddress(fromIndex), mItemSize);
  if (fromIndex < toIndex)
    ShiftItems(fromIndex + 1, toIndex, -1);
  else
    ShiftItems(toIndex, fromIndex - 1, 1);
  std::memcpy(ItemAddress(toIndex), tmp.data(), mItemSize);
}

void LArray::InternalCopyItem(ArrayIndex sourceIndex, ArrayIndex destIndex) {
  std::memmove(ItemAddress(destIndex), ItemAddress(sourceIndex), mItemSize);
}

void LArray::Sort() {
  if (mIsSorted) return;
  const ArrayIndex count = ArrayIndex(mItemCount);
  // First gap: the first of 1, 4, 13, 40, ... that is not below count / 9.
  ArrayIndex gap = 1;
  while (gap < count / 9) gap = 3 * gap + 1;
  std::vector<unsigned char> tmp(mItemSize);
  Lock();
  for (; gap > 0; gap /= 3) {
    for (ArrayIndex i = gap + 1; i <= count; ++i) {
      std::memcpy(tmp.data(), ItemAddress(i), mItemSize);
      ArrayIndex j = i;
      while (j > gap &&
             mComparator->Compare(ItemAddress(j - gap), tmp.data(), mItemSize, mItemSize) > 0) {
        InternalCopyItem(j - gap, j);
        j -= gap;
      }
      std::memcpy(ItemAddress(j), tmp.data(), mItemSize);
    }
  }
  Unlock();
  mIsSorted = true;
}

void LArray::SetComparator(LComparator* comparator, bool takeOwnership) {
  if (mOwnsComparator && mComparator != comparator) delete mComparator;
  mComparator = comparator ? comparator : LComparator::GetComparator();
  mOwnsComparator = comparator != nullptr && takeOwnership;
  if (mItemCount > 1) mIsSorted = false;
  if (mKeepSorted) Sort();
}

void LArray::SetKeepSorted(bool keepSorted) {
  mKeepSorted = keepSorted;
  if (mKeepSorted) Sort();
}

void LArray::AttachIterator(LArrayIterator* iterator) const { mIterators.push_back(iterator); }

void LArray::DetachIterator(LArrayIterator* iterator) const {
  auto it = std::find(mIterators.begin(), mIterators.end(), iterator);
  if (it != mIterators.end()) mIterators.erase(it);
}

void LArray::ItemsInserted(std::uint32_t count, ArrayIndex atIndex) {
  for (LArrayIterator* it : mIterators) it->ItemsInserted(count, atIndex);
}

void LArray::ItemsRemoved(std::uint32_t count, ArrayIndex atIndex) {
  for (LArrayIterator* it : mIterators) it->ItemsRemoved(count, atIndex);
}
