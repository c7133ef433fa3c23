#pragma once
// Item comparison for LArray: raw bytes by default, signed 32-bit numbers for LLongComparator.
// The default comparators are shared objects; arrays never delete them.
#include <cstdint>

class LComparator {
 public:
  virtual ~LComparator();
  // Negative, 0 or positive as item 1 sorts before, with or after item 2.
  virtual std::int32_t Compare(const void* item1, const void* item2, std::uint32_t size1,
                               std::uint32_t size2) const;
  virtual bool IsEqualTo(const void* item1, const void* item2, std::uint32_t size1,
                         std::uint32_t size2) const;
  // Compares an item with a key (by default the key is compared as a 4-byte item).
  virtual std::int32_t CompareToKey(const void* item, std::uint32_t size, const void* key) const;
  virtual bool IsEqualToKey(const void* item, std::uint32_t size, const void* key) const;
  // A new comparator of the same kind, owned by the caller.
  virtual LComparator* Clone();

  // The shared byte comparator.
  static LComparator* GetComparator();
  // Compares two byte runs: the first differing byte decides; a prefix sorts first.
  static std::int32_t BlockCompare(const void* p1, const void* p2, std::uint32_t size1,
                                   std::uint32_t size2);
};

// Compares 4-byte items as signed 32-bit numbers.
class LLongComparator : public LComparator {
 public:
  ~LLongComparator() override;
  std::int32_t Compare(const void* item1, const void* item2, std::uint32_t size1,
                       std::uint32_t size2) const override;
  bool IsEqualTo(const void* item1, const void* item2, std::uint32_t size1,
                 std::uint32_t size2) const override;
  std::int32_t CompareToKey(const void* item, std::uint32_t size, const void* key) const override;
  bool IsEqualToKey(const void* item, std::uint32_t size, const void* key) const override;
  LComparator* Clone() override;

  // The shared number comparator.
  static LLongComparator* GetComparator();
};
