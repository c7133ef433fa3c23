#include "LArrayIterator.h"

LArrayIterator::LArrayIterator(const LArray& array, ArrayIndex position) : mArray(&array) {
  mArray->AttachIterator(this);
  ResetTo(position);
}

LArrayIterator::~LArrayIterator() {
  if (mArray) mArray->DetachIterator(this);
}

void LArrayIterator::ResetTo(ArrayIndex position) {
  const ArrayIndex count = mArray ? ArrayIndex(mArray->GetCount()) : 0;
  if (position == from_End) {
    mCurrIndex = 0;
    mNextIndex = count + 1;
  } else if (position >= 1 && position <= count) {
    mCurrIndex = position;
    mNextIndex = position + 1;
  } else {
    mCurrIndex = 0;
    mNextIndex = 1;
  }
}

bool LArrayIterator::Current(void* outItem) const {
  return mArray && mCurrIndex != 0 && mArray->FetchItemAt(mCurrIndex, outItem);
}

void* LArrayIterator::PtrToNext() {
  if (!mArray || mNextIndex > ArrayIndex(mArray->GetCount())) return nullptr;
  mCurrIndex = mNextIndex++;
  return mArray->GetItemPtr(mCurrIndex);
}

bool LArrayIterator::Next(void* outItem) {
  if (!PtrToNext()) return false;
  if (outItem) mArray->FetchItemAt(mCurrIndex, outItem);
  return true;
}

void* LArrayIterator::PtrToPrevious() {
  if (!mArray) return nullptr;
  // Without a current item (removed, or at an end) the previous one is the one before "next".
  const ArrayIndex prev = (mCurrIndex != 0 ? mCurrIndex : mNextIndex) - 1;
  if (prev < 1 || prev > ArrayIndex(mArray->GetCount())) return nullptr;
  mCurrIndex = prev;
  mNextIndex = prev + 1;
  return mArray->GetItemPtr(mCurrIndex);
}

bool LArrayIterator::Previous(void* outItem) {
  if (!PtrToPrevious()) return false;
  if (outItem) mArray->FetchItemAt(mCurrIndex, outItem);
  return true;
}

void LArrayIterator::ItemsInserted(std::uint32_t count, ArrayIndex atIndex) {
  if (mCurrIndex != 0 && atIndex <= mCurrIndex) mCurrIndex += ArrayIndex(count);
  if (atIndex < mNextIndex || (mCurrIndex != 0 && atIndex <= mCurrIndex))
    mNextIndex += ArrayIndex(count);
}

void LArrayIterator::ItemsRemoved(std::uint32_t count, ArrayIndex atIndex) {
  const ArrayIndex end = atIndex + ArrayIndex(count);  // first index after the removed range
  if (mCurrIndex != 0) {
    if (mCurrIndex >= end)
      mCurrIndex -= ArrayIndex(count);
    else if (mCurrIndex >= atIndex)
      mCurrIndex = 0;  // the current item is gone: Next returns what followed it
  }
  if (mNextIndex >= end)
    mNextIndex -= ArrayIndex(count);
  else if (mNextIndex > atIndex)
    mNextIndex = atIndex;
}
