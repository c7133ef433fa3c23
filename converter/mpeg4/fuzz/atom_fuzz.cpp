// Fuzz target: the tag writer on an arbitrary file (held in memory). It must never crash, loop or
// write outside the file, and a file it refuses must come back byte for byte unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CMPEG4File.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const int fd = memfd_create("atom-fuzz", 0);
  if (fd < 0) std::abort();
  if (size && write(fd, data, size) != ssize_t(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  // The block operations on the same bytes.
  const std::vector<std::uint8_t> block(data, data + size);
  std::uint32_t offset = 0;
  if (CMPEG4File::SkipToAtom(block, FourCCA9("nam"), offset)) {
    std::vector<std::uint8_t> copy = block;
    CMPEG4File::ReplaceAtom(copy, offset, std::vector<std::uint8_t>(8, 0));
  }

  UserDataRecord tags;
  tags.Add(FourCCA9("nam"), "Title");
  tags.Add(FourCCA9("enc"), "x");
  tags.Add(FourCC("trkn"), std::string(8, '\1'));
  // A '----' item is matched by name against those of an existing list; pictures share one atom.
  tags.Add(FourCC("----"), "-1 dB", 1, "REPLAYGAIN_TRACK_GAIN");
  tags.Add(FourCC("covr"), "\x89PNG", 14);
  tags.Add(FourCC("covr"), "\xFF\xD8\xFF", 13);
  OSStatus err;
  {
    CMPEG4File file(path);
    err = file.InsertUserData(size % 2 ? &tags : nullptr);
  }
  if (err == kMPEG4FormatErr || err == userCanceledErr) {
    std::vector<std::uint8_t> after(size + 1);
    const ssize_t n = pread(fd, after.data(), after.size(), 0);
    if (n != ssize_t(size) || !std::equal(block.begin(), block.end(), after.begin())) std::abort();
  }
  close(fd);
  return 0;
}
