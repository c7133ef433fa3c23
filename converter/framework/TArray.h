/*
 * Gives LArray a typed face: each wrapper passes the address of a T and sizeof(T) to the untyped
 * LArray call, so items are copied in and out byte for byte. TArrayIterator does the same for
 * LArrayIterator's Next and Previous, filling a T from the item the base iterator reaches. The
 * using declarations keep the pointer-and-size overloads callable beside the typed ones.
 */
#pragma once
// A typed LArray. T must be trivially copyable: items are stored and moved as bytes.
#include <type_traits>

#include "LArray.h"
#include "LArrayIterator.h"

template <class T>
class TArray : public LArray {
  // Byte-wise storage is only sound for such types; any other T fails to compile.
  static_assert(std::is_trivially_copyable_v<T>, "TArray stores items as bytes");

 public:
  explicit TArray(LComparator* comparator = nullptr, bool keepSorted = false,
                  bool ownsComparator = false)
      : LArray(sizeof(T), comparator, keepSorted, ownsComparator) {}

  // Returns whatever LArray::FetchItemAt returns; outItem is written through its address.
  bool FetchItemAt(ArrayIndex index, T& outItem) const { return LArray::FetchItemAt(index, &outItem); }
  ArrayIndex FetchIndexOf(const T& item) const { return LArray::FetchIndexOf(&item, sizeof(T)); }
  ArrayIndex AddItem(const T& item) { return LArray::AddItem(&item, sizeof(T)); }
  ArrayIndex InsertItemsAt(std::uint32_t count, ArrayIndex atIndex, const T& item) {
    return LArray::InsertItemsAt(count, atIndex, &item, sizeof(T));
  }
  ArrayIndex AssignItemsAt(std::uint32_t count, ArrayIndex atIndex, const T& item) {
    return LArray::AssignItemsAt(count, atIndex, &item, sizeof(T));
  }
  void Remove(const T& item) { LArray::Remove(&item, sizeof(T)); }
  T* ItemPtr(ArrayIndex index) const { return static_cast<T*>(LArray::GetItemPtr(index)); }
  // Bring the untyped overloads back into view.
  using LArray::AddItem;
  using LArray::AssignItemsAt;
  using LArray::FetchIndexOf;
  using LArray::FetchItemAt;
  using LArray::InsertItemsAt;
  using LArray::Remove;
};

// An iterator over a TArray<T> that hands out typed copies.
template <class T>
class TArrayIterator : public LArrayIterator {
 public:
  explicit TArrayIterator(const TArray<T>& array, ArrayIndex position = from_Start)
      : LArrayIterator(array, position) {}
  bool Next(T& outItem) { return LArrayIterator::Next(&outItem); }
  bool Previous(T& outItem) { return LArrayIterator::Previous(&outItem); }
  using LArrayIterator::Next;
  using LArrayIterator::Previous;
};
