#pragma once
// The readable dump of a source's tags (item types, then their texts), in UTF-8: the item types'
// leading 0xA9 byte is written as "©". Used by --dump-tags and by the trace of a conversion.
#include <string>
#include <utility>
#include <vector>

class UserDataRecord;

// uncarried: the source's fields that no item takes (name, value), each told on a line of its
// own ("Not carried: NAME = value"), so that nothing a tag reader finds is dropped unsaid.
std::string MavTagDump(const UserDataRecord &userData,
                       const std::vector<std::pair<std::string, std::string>> &uncarried = {});
