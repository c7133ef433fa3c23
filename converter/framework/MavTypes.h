#pragma once
// Basic types shared by every Mavlet library: four-character codes and status numbers.
#include <cerrno>
#include <cstdint>
#include <string>

using OSType = std::uint32_t;   // a four-character code, first character in the high byte
using OSStatus = std::int32_t;  // 0 for success
using OSErr = std::int16_t;

// 'abcd' as a number: FourCC("abcd"). Usable in constant expressions and switch labels.
constexpr OSType FourCC(const char (&s)[5]) {
  return (OSType(std::uint8_t(s[0])) << 24) | (OSType(std::uint8_t(s[1])) << 16) |
         (OSType(std::uint8_t(s[2])) << 8) | OSType(std::uint8_t(s[3]));
}
// The copyright-sign item types of MPEG-4 metadata ('\xA9nam' ...): FourCCA9("nam").
constexpr OSType FourCCA9(const char (&s)[4]) {
  return (OSType(0xA9) << 24) | (OSType(std::uint8_t(s[0])) << 16) |
         (OSType(std::uint8_t(s[1])) << 8) | OSType(std::uint8_t(s[2]));
}
// The four bytes of a code as text (for messages and debugging).
std::string FourCCString(OSType code);

// Status numbers used across the converter.
enum : OSStatus {
  noErr = 0,
  userCanceledErr = -128,  // cancelled or skipped
  paramErr = -50,          // bad parameter
  memFullErr = -108,       // out of memory
  fnfErr = -43,            // not found
  dupFNErr = -48,          // name taken
  ioErr = -36,             // read or write failed
  eofErr = -39,            // unexpected end of file
  dirNFErr = -120,         // folder not found
  afpAccessDenied = -5000, // no permission
  wrPermErr = -61,         // not open for writing
  dskFulErr = -34,         // disk full
};

// The status of a failed system call's errno: fnfErr, dirNFErr, dupFNErr, memFullErr, dskFulErr
// (a full disk or quota), afpAccessDenied (no permission, read-only file system), else ioErr.
inline OSStatus MavStatusOfErrno(int e) {
  switch (e) {
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EEXIST: return dupFNErr;
    case ENOMEM: return memFullErr;
    case ENOSPC: case EDQUOT: return dskFulErr;
    case EACCES: case EPERM: case EROFS: return afpAccessDenied;
    default: return ioErr;
  }
}
