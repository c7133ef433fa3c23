#pragma once
// A source's text tags as an ordered list of typed items (four-character item types such as
// '\xA9nam', with their bytes). Types are enumerated in the order they first appear; a type may
// hold several items. Text items are UTF-8; 'trkn' and 'disk' hold their binary MPEG-4 forms,
// 'tmpo' and 'cpil' their integers, 'covr' the picture bytes (class 13 JPEG, 14 PNG). A '----'
// item carries its name in the "com.apple.iTunes" namespace.
#include <cstdint>
#include <string>
#include <vector>

#include "MavTypes.h"

class UserDataRecord {
 public:
  struct Item {
    OSType type;
    std::string data;
    std::uint32_t dataClass = 1;  // the class of the MPEG-4 'data' atom (1: UTF-8 text)
    std::string name;             // the name of a '----' item
  };

  void Add(OSType type, std::string data, std::uint32_t dataClass = 1, std::string name = {}) {
    mItems.push_back({type, std::move(data), dataClass, std::move(name)});
  }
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
