/*
 * Answers queries on the record's items with linear scans, keeping types in first-appearance
 * order.
 */
#include "UserDataRecord.h"

#include <algorithm>

std::vector<OSType> UserDataRecord::Types() const {
  std::vector<OSType> types;
  for (const Item& item : mItems) {
    // Checking the list built so far keeps each type once, at its first item's place.
    if (std::find(types.begin(), types.end(), item.type) == types.end()) types.push_back(item.type);
  }
  return types;
}

int UserDataRecord::CountType(OSType type) const {
  return int(std::count_if(mItems.begin(), mItems.end(), [type](const Item& i) { return i.type == type; }));
}

OSStatus UserDataRecord::GetText(OSType type, int index, std::string& outText) const {
  int seen = 0;
  for (const Item& item : mItems) {
    // Only matching items are counted, so index 1 is the first; zero or negative never matches and
    // gives fnfErr.
    if (item.type == type && ++seen == index) {
      outText = item.data;
      return noErr;
    }
  }
  return fnfErr;
}
