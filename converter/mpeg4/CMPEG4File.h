#pragma once
// Edits an MPEG-4 file in place so that it carries a source's tags and pictures as a metadata item list
// under the movie's user data ('moov' > 'udta' > 'meta' > 'hdlr' + 'ilst'), moving the rest of the
// file to make room and fixing every enclosing size and every track's chunk offsets. One object
// per insertion; any thread.
//
// Files this writer cannot edit safely are refused before anything is written (kMPEG4FormatErr):
// an atom size below 8 or past its container, a 64-bit or to-end-of-file size on the path it
// walks, 64-bit chunk-offset tables ('co64'), or a movie larger than 4 GiB after the insertion.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MavTypes.h"
#include "UserDataRecord.h"

enum : OSStatus { kMPEG4FormatErr = -2041 };  // a file this writer refuses (left unchanged)

class CMPEG4File {
 public:
  // Opens the file for reading and writing; check Error() before use.
  explicit CMPEG4File(const std::string& path);
  virtual ~CMPEG4File();
  CMPEG4File(const CMPEG4File&) = delete;
  CMPEG4File& operator=(const CMPEG4File&) = delete;

  OSStatus Error() const { return mOpenError; }

  // Inserts the items of userData (may be null) plus the encoding-tool stamp: each type once
  // with its first item's bytes and data class ('trkn' and 'disk' binary), all pictures in one
  // 'covr', every '----' item under its own name.
  // 0 on success; userCanceledErr when the file has no 'moov'; memFullErr; kMPEG4FormatErr;
  // file errors as they come.
  OSStatus InsertUserData(const UserDataRecord* userData);

  // The encoding-tool stamp: "Mavlet v1.0, libavcodec <major>.<minor>".
  static std::string EncodingToolText();
  static constexpr const char* kEncoderText = "Mavlet v1.0";

  // Operations on a block holding a run of atoms.
  static bool SkipToAtom(const std::vector<std::uint8_t>& block, OSType type, std::uint32_t& outOffset);
  static OSStatus ReplaceAtom(std::vector<std::uint8_t>& block, std::uint32_t offset,
                              const std::vector<std::uint8_t>& atom);
  static OSStatus AddAtom(std::vector<std::uint8_t>& block, std::uint32_t offset,
                          const std::vector<std::uint8_t>& atom);

  // File operations (positions are absolute offsets).
  OSStatus SetFPos(std::uint64_t offset);
  std::uint64_t GetFPos() const { return mPos; }
  // Reads length bytes (fewer at the end of the file: eofErr); advance false peeks.
  OSStatus Read(std::uint32_t length, void* buffer, std::uint32_t& outLength, bool advance = true);
  OSStatus Write(std::uint32_t length, const void* buffer, std::uint32_t& outLength);
  // Moves everything from position to the end up by amount (blocks of 256 KiB, last first).
  OSStatus GrowFile(std::uint64_t position, std::uint64_t amount);
  // Moves everything from position to the end down by amount (first block first), then cuts.
  OSStatus ShrinkFile(std::uint64_t position, std::uint64_t amount);
  // Positioned at a container atom: visits every child matching path[level], deeper along the
  // zero-terminated path, and calls ProcessSampleTable at its last element.
  OSStatus ScanAtomHierarchy(const OSType* path);
  // Positioned at an 'stco' atom: adds mDelta to every offset greater than mInsertPoint.
  OSStatus ProcessSampleTable();

  static constexpr std::uint32_t kMoveBlockSize = 262144;

 protected:
  int mFileRef = -1;
  std::uint64_t mInsertPoint = 0;
  std::int64_t mDelta = 0;
  int mLevel = 0;

 private:
  OSStatus CheckMovieTree(std::uint64_t moovOffset, std::uint32_t moovSize);
  OSStatus ScanLevel(const OSType* path, int level);
  std::uint64_t FileSize() const;

  std::uint64_t mPos = 0;
  bool mDryRun = false;  // ProcessSampleTable only checks
  OSStatus mOpenError = noErr;
};

// Writes the source's user data to out (standard output by default) in the debug dump's texts.
void JorvqDumpUserData(const UserDataRecord* userData, std::FILE* out = stdout);
