/*
 * Implements LString's edits on a length-prefixed buffer it does not own. Assign empties the
 * string and then reuses Append, and Append copies only what fits, so the length byte never passes
 * mSize - 1. The static helpers clamp raw Pascal strings to a given buffer size in the same way.
 */
#include "LString.h"

#include <cstring>

#include "LComparator.h"

LString::~LString() = default;

LString& LString::Assign(std::string_view text) {
  mString[0] = 0;
  return Append(text);
}

LString& LString::Append(std::string_view text) {
  // The room is what is left after the length byte and the current text: a 256-byte buffer holding
  // 250 characters leaves 5.
  const std::size_t room = std::size_t(mSize) - 1 - mString[0];
  const std::size_t n = text.size() < room ? text.size() : room;
  std::memcpy(mString + 1 + mString[0], text.data(), n);
  mString[0] = std::uint8_t(mString[0] + n);
  return *this;
}

LString& LString::Append(std::int32_t number) { return Append(std::to_string(number)); }

unsigned char* LString::CopyPStr(const unsigned char* source, unsigned char* dest,
                                 std::int16_t destSize) {
  if (destSize <= 0) return dest;
  std::size_t n = source[0];
  // A 5-character source going into a 4-byte buffer keeps 3 characters.
  if (n > std::size_t(destSize) - 1) n = std::size_t(destSize) - 1;
  // memmove is used so that source and dest may overlap.
  std::memmove(dest + 1, source + 1, n);
  dest[0] = std::uint8_t(n);
  return dest;
}

unsigned char* LString::AppendPStr(unsigned char* base, const unsigned char* appendage,
                                   std::int16_t destSize) {
  if (destSize <= 0) return base;
  std::size_t room = std::size_t(destSize) - 1;
  // A base already longer than destSize - 1 gets no room instead of wrapping around.
  room = room > base[0] ? room - base[0] : 0;
  const std::size_t n = appendage[0] < room ? appendage[0] : room;
  std::memmove(base + 1 + base[0], appendage + 1, n);
  base[0] = std::uint8_t(base[0] + n);
  return base;
}

std::int16_t LString::CompareBytes(const void* p1, const void* p2, std::uint32_t length1,
                                   std::uint32_t length2) {
  return std::int16_t(LComparator::BlockCompare(p1, p2, length1, length2));
}
