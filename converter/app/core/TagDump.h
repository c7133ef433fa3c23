#pragma once
// The readable dump of a source's tags (item types, then their texts), in UTF-8: the item types'
// leading 0xA9 byte is written as "©". Used by --dump-tags and by the trace of a conversion.
#include <string>

class UserDataRecord;

std::string MavTagDump(const UserDataRecord &userData);
