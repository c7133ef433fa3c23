// Fuzz target: opening an arbitrary file as a source (held in memory): FFmpeg's and TagLib's
// readings, the second tags and their disagreements, WMA attributes, ID3v2.2 dates, pictures of
// any declared type converted to PNG. It must never crash or loop, and every item it builds must
// be one the writer can take.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CMediaSource.h"
#include "CoverPicture.h"
#include "TagTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  // The picture converter alone on the same bytes (a picture whose signature says WebP, BMP, GIF
  // or TIFF goes to that decoder).
  std::string png;
  std::uint32_t dataClass = 0;
  if (MavCoverData(0, data, size, png, dataClass) && dataClass != kMavDataJPEG && dataClass != kMavDataPNG)
    std::abort();

  const int fd = memfd_create("source-fuzz", 0);
  if (fd < 0) std::abort();
  if (size && write(fd, data, size) != ssize_t(size)) std::abort();
  std::unique_ptr<CMediaSource> source;
  if (CMediaSource::Open("/proc/self/fd/" + std::to_string(fd), source) == noErr && source) {
    for (const OSType type : source->UserData().Types())
      if (type == 0) std::abort();
    for (const auto& [name, value] : source->UncarriedTags())
      if (name.empty()) std::abort();
  }
  source.reset();
  close(fd);
  return 0;
}
