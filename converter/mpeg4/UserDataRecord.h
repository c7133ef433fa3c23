#pragma once
// A source's text tags as an ordered list of typed items (four-character item types such as
// '\xA9nam', with their bytes). Types are enumerated in the order they first appear; a type may
// hold several items. Text items are UTF-8; 'trkn' and 'disk' hold their binary MPEG-4 forms.
#include <cstdint>
#include <string>
#include <vector>

#include "MavTypes.h"

class UserDataRecord {
 public:
  struct Item {
    OSType type;
    std::string data;
  };

  void Add(OSType type, std::string data) { mItems.push_back({type, std::move(data)}); }
  bool IsEmpty() const { return mItems.empty(); }
  const std::vector<Item>& Items() const { return mItems; }

  // The item types, each once, in the order of their first item.
  std::vector<OSType> Types() const;
  // Number of items of a type.
  int CountType(OSType type) const;
  // The index-th (1-based) item of a type: its bytes as text. fnfErr when there is none.
  OSStatus GetText(OSType type, int index, std::string& outText) const;
  // The same for any item (binary data as stored).
  OSStatus GetData(OSType type, int index, std::string& outData) const { return GetText(type, index, outData); }

 private:
  std::vector<Item> mItems;
};
