/*
 * Unpacks a code's four bytes, high byte first, into four characters.
 */
#include "MavTypes.h"

std::string FourCCString(OSType code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = char((code >> (24 - 8 * i)) & 0xFF);
  return s;
}
