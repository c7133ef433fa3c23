#pragma once
// A source's pictures as MPEG-4 'covr' data. 'covr' has type codes for JPEG, PNG, BMP and GIF,
// but players show JPEG and PNG only (BMP and GIF are not read by all): JPEG and PNG go as they
// are, any other picture (WebP, BMP, GIF, TIFF) is converted, without loss, to PNG. Any thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MavTypes.h"

struct AVFormatContext;
class UserDataRecord;

// One picture a source carries: its bytes, the MIME type its tag declares (may be empty or
// wrong: the bytes decide) and whether the tag calls it the front cover.
struct MavSourcePicture {
  std::string data;
  std::string mime;
  bool front = false;
  int codecId = 0;  // FFmpeg's codec of the picture, when FFmpeg found it
};

// The bytes and 'data' class (13 JPEG, 14 PNG) of one picture; false when it cannot be had.
// codecId is FFmpeg's codec of the picture's stream (0: unknown); the picture's own signature
// (WebP, BMP, GIF, TIFF) takes precedence.
bool MavCoverData(int codecId, const std::uint8_t* bytes, std::size_t size, std::string& outData,
                  std::uint32_t& outClass);

// The attached pictures FFmpeg found (the pictures of formats TagLib does not read).
std::vector<MavSourcePicture> MavAttachedPictures(const AVFormatContext* context);

// Adds the pictures to record as 'covr' items: front covers first, then the others in their
// order; a picture met twice goes once. Each picture that cannot be converted is added to
// notCarried as ("PICTURE", what it is).
void MavAddCoverPictures(const std::vector<MavSourcePicture>& pictures, UserDataRecord& record,
                         std::vector<std::pair<std::string, std::string>>& notCarried);
