#include "LComparator.h"

#include <cstring>

LComparator::~LComparator() = default;

std::int32_t LComparator::BlockCompare(const void* p1, const void* p2, std::uint32_t size1,
                                       std::uint32_t size2) {
  const auto* a = static_cast<const unsigned char*>(p1);
  const auto* b = static_cast<const unsigned char*>(p2);
  const std::uint32_t n = size1 < size2 ? size1 : size2;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (size1 == size2) return 0;
  return size1 < size2 ? -1 : 1;
}

std::int32_t LComparator::Compare(const void* item1, const void* item2, std::uint32_t size1,
                                  std::uint32_t size2) const {
  return BlockCompare(item1, item2, size1, size2);
}

bool LComparator::IsEqualTo(const void* item1, const void* item2, std::uint32_t size1,
                            std::uint32_t size2) const {
  return Compare(item1, item2, size1, size2) == 0;
}

std::int32_t LComparator::CompareToKey(const void* item, std::uint32_t size,
                                       const void* key) const {
  return BlockCompare(item, key, size, 4);
}

bool LComparator::IsEqualToKey(const void* item, std::uint32_t size, const void* key) const {
  return CompareToKey(item, size, key) == 0;
}

LComparator* LComparator::Clone() { return new LComparator; }

LComparator* LComparator::GetComparator() {
  static LComparator shared;
  return &shared;
}

namespace {
std::int32_t LoadLong(const void* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

LLongComparator::~LLongComparator() = default;

std::int32_t LLongComparator::Compare(const void* item1, const void* item2, std::uint32_t size1,
                                      std::uint32_t size2) const {
  if (size1 != 4 || size2 != 4) return BlockCompare(item1, item2, size1, size2);
  const std::int32_t a = LoadLong(item1), b = LoadLong(item2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool LLongComparator::IsEqualTo(const void* item1, const void* item2, std::uint32_t size1,
                                std::uint32_t size2) const {
  return Compare(item1, item2, size1, size2) == 0;
}

std::int32_t LLongComparator::CompareToKey(const void* item, std::uint32_t size,
                                           const void* key) const {
  return Compare(item, key, size, 4);
}

bool LLongComparator::IsEqualToKey(const void* item, std::uint32_t size, const void* key) const {
  return CompareToKey(item, size, key) == 0;
}

LComparator* LLongComparator::Clone() { return new LLongComparator; }

LLongComparator* LLongComparator::GetComparator() {
  static LLongComparator shared;
  return &shared;
}
