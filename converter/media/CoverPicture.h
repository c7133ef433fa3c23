#pragma once
// A source's pictures as MPEG-4 'covr' data: JPEG and PNG as they are, any other picture FFmpeg
// can decode converted to PNG. Any thread.
#include <cstdint>
#include <string>

#include "MavTypes.h"

struct AVFormatContext;

// The bytes and 'data' class (13 JPEG, 14 PNG) of one picture; false when it cannot be had.
// codecId is FFmpeg's codec of the picture's stream.
bool MavCoverData(int codecId, const std::uint8_t* bytes, std::size_t size, std::string& outData,
                  std::uint32_t& outClass);

// Adds every attached picture of the source to record as 'covr' items: front covers first, then
// the others in the order of their streams.
class UserDataRecord;
void MavAddCoverPictures(const AVFormatContext* context, UserDataRecord& record);
