#pragma once
// Pascal strings: a length byte followed by up to 255 characters. LString works on a buffer it
// does not own; LStr255 owns a 256-byte one.
#include <cstdint>
#include <string>
#include <string_view>

class LString {
 public:
  LString(unsigned char* buffer, std::uint16_t size) : mString(buffer), mSize(size) {}
  virtual ~LString();

  std::uint8_t Length() const { return mString[0]; }
  const unsigned char* ConstTextPtr() const { return mString + 1; }
  std::string ToStdString() const { return std::string(reinterpret_cast<const char*>(mString + 1), Length()); }
  // The Pascal string (length byte first).
  const unsigned char* PStr() const { return mString; }

  LString& Assign(std::string_view text);
  LString& Append(std::string_view text);
  LString& Append(std::int32_t number);  // appends the decimal form

  // Copies at most destSize - 1 characters and sets the length byte.
  static unsigned char* CopyPStr(const unsigned char* source, unsigned char* dest,
                                 std::int16_t destSize = 256);
  // Appends what fits into a buffer of destSize bytes.
  static unsigned char* AppendPStr(unsigned char* base, const unsigned char* appendage,
                                   std::int16_t destSize = 256);
  // The first differing byte decides; a prefix sorts first; equal runs give 0.
  static std::int16_t CompareBytes(const void* p1, const void* p2, std::uint32_t length1,
                                   std::uint32_t length2);

 protected:
  unsigned char* mString;
  std::uint16_t mSize;  // bytes in the buffer, length byte included
};

class LStr255 : public LString {
 public:
  LStr255() : LString(mBuffer, sizeof mBuffer) { mBuffer[0] = 0; }
  explicit LStr255(std::string_view text) : LStr255() { Assign(text); }
  LStr255(const LStr255& other) : LStr255() { CopyPStr(other.mBuffer, mBuffer, sizeof mBuffer); }
  LStr255& operator=(const LStr255& other) {
    CopyPStr(other.mBuffer, mBuffer, sizeof mBuffer);
    return *this;
  }

 private:
  unsigned char mBuffer[256];
};
