#include "CMPEG4File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr OSType kMoov = FourCC("moov"), kUdta = FourCC("udta"), kMeta = FourCC("meta"),
                 kIlst = FourCC("ilst"), kTrak = FourCC("trak"),
                 kMdia = FourCC("mdia"), kMinf = FourCC("minf"), kStbl = FourCC("stbl"),
                 kStco = FourCC("stco"), kCo64 = FourCC("co64"), kData = FourCC("data"),
                 kToo = FourCCA9("too"), kEnc = FourCCA9("enc"), kTrack = FourCC("trkn"),
                 kDisk = FourCC("disk"), kCovr = FourCC("covr"), kFreeform = FourCC("----"),
                 kMean = FourCC("mean"), kName = FourCC("name");
constexpr const char* kFreeformMean = "com.apple.iTunes";

std::uint32_t Get32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t Get64(const std::uint8_t* p) { return (std::uint64_t(Get32(p)) << 32) | Get32(p + 4); }
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, std::uint32_t(v >> 32));
  Put32(p + 4, std::uint32_t(v));
}
void Append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  std::uint8_t t[4];
  Put32(t, v);
  b.insert(b.end(), t, t + 4);
}

OSStatus ErrnoStatus(int e) {
  switch (e) {
    case ENOENT: return fnfErr;
    case EACCES: case EPERM: case EROFS: return afpAccessDenied;
    case ENOMEM: return memFullErr;
    case ENOSPC: return dskFulErr;
    default: return ioErr;
  }
}

constexpr std::uint32_t kMavDataTextClass = 1;

// The item types this writer puts into the list: every copyright-sign type and the other types
// iTunes reads from a music file. Anything else in a record is not carried.
bool IsWrittenType(OSType type) {
  static constexpr OSType kOthers[] = {FourCC("aART"), kTrack, kDisk, FourCC("tmpo"), FourCC("cpil"),
                                       FourCC("soar"), FourCC("soal"), FourCC("sonm"), FourCC("soaa"),
                                       FourCC("soco"), FourCC("cprt"), kCovr, kFreeform};
  return (type >> 24) == 0xA9 || std::find(std::begin(kOthers), std::end(kOthers), type) != std::end(kOthers);
}

// An item atom: size 24 + n, type, then a 'data' atom (size 16 + n, class, 0, the bytes).
bool BuildItem(OSType type, std::uint32_t dataClass, const std::string& bytes,
               std::vector<std::uint8_t>& out) {
  if (bytes.size() > 0xFFFFFFFFull - 24) return false;
  const auto n = std::uint32_t(bytes.size());
  out.clear();
  out.reserve(24 + n);
  Append32(out, 24 + n);
  Append32(out, type);
  Append32(out, 16 + n);
  Append32(out, kData);
  Append32(out, dataClass);
  Append32(out, 0);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

void AppendData(std::vector<std::uint8_t>& out, std::uint32_t dataClass, const std::string& bytes) {
  Append32(out, std::uint32_t(16 + bytes.size()));
  Append32(out, kData);
  Append32(out, dataClass);
  Append32(out, 0);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// 'covr' with one 'data' atom per picture, in the record's order (the front cover first).
bool BuildPictures(const UserDataRecord& record, std::vector<std::uint8_t>& out) {
  std::uint64_t size = 8;
  for (const UserDataRecord::Item& i : record.Items())
    if (i.type == kCovr) size += 16 + i.data.size();
  if (size == 8 || size > 0xFFFFFFFFull) return false;
  out.clear();
  out.reserve(size);
  Append32(out, std::uint32_t(size));
  Append32(out, kCovr);
  for (const UserDataRecord::Item& i : record.Items())
    if (i.type == kCovr) AppendData(out, i.dataClass, i.data);
  return true;
}

// A '----' item: 'mean' (the namespace), 'name', then the text in a 'data' atom.
bool BuildFreeform(const std::string& name, const std::string& text, std::vector<std::uint8_t>& out) {
  const std::uint64_t size = 8 + 12 + std::strlen(kFreeformMean) + 12 + name.size() + 16 + text.size();
  if (name.empty() || size > 0xFFFFFFFFull) return false;
  out.clear();
  out.reserve(size);
  Append32(out, std::uint32_t(size));
  Append32(out, kFreeform);
  Append32(out, std::uint32_t(12 + std::strlen(kFreeformMean)));
  Append32(out, kMean);
  Append32(out, 0);
  out.insert(out.end(), kFreeformMean, kFreeformMean + std::strlen(kFreeformMean));
  Append32(out, std::uint32_t(12 + name.size()));
  Append32(out, kName);
  Append32(out, 0);
  out.insert(out.end(), name.begin(), name.end());
  AppendData(out, kMavDataTextClass, text);
  return true;
}

// Replaces the '----' item of that namespace and name in block, or appends it.
OSStatus PutFreeform(std::vector<std::uint8_t>& block, const std::string& name,
                     const std::vector<std::uint8_t>& item) {
  for (std::uint64_t offset = 0; offset + 8 <= block.size();) {
    const std::uint32_t size = Get32(&block[offset]);
    if (size < 8 || offset + size > block.size()) break;
    if (Get32(&block[offset + 4]) == kFreeform) {
      std::string mean, itemName;
      for (std::uint64_t child = offset + 8; child + 12 <= offset + size;) {
        const std::uint32_t childSize = Get32(&block[child]);
        if (childSize < 12 || child + childSize > offset + size) break;
        const std::string text(reinterpret_cast<const char*>(&block[child + 12]), childSize - 12);
        if (Get32(&block[child + 4]) == kMean) mean = text;
        if (Get32(&block[child + 4]) == kName) itemName = text;
        child += childSize;
      }
      if (mean == kFreeformMean && itemName == name)
        return CMPEG4File::ReplaceAtom(block, std::uint32_t(offset), item);
    }
    offset += size;
  }
  return CMPEG4File::AddAtom(block, std::uint32_t(block.size()), item);
}

// Replaces the first atom of the item's type in block, or appends it.
OSStatus PutItem(std::vector<std::uint8_t>& block, const std::vector<std::uint8_t>& item) {
  std::uint32_t offset = 0;
  if (CMPEG4File::SkipToAtom(block, Get32(item.data() + 4), offset))
    return CMPEG4File::ReplaceAtom(block, offset, item);
  return CMPEG4File::AddAtom(block, std::uint32_t(block.size()), item);
}

}  // namespace

CMPEG4File::CMPEG4File(const std::string& path) {
  mFileRef = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (mFileRef < 0) {
    mOpenError = ErrnoStatus(errno);
    return;
  }
  struct stat st {};
  if (::fstat(mFileRef, &st) != 0 || !S_ISREG(st.st_mode)) {
    mOpenError = paramErr;
    ::close(mFileRef);
    mFileRef = -1;
  }
}

CMPEG4File::~CMPEG4File() {
  if (mFileRef >= 0) ::close(mFileRef);
}

std::string CMPEG4File::EncodingToolText() {
  const unsigned v = avcodec_version();
  return std::string(kEncoderText) + ", libavcodec " + std::to_string(AV_VERSION_MAJOR(v)) + "." +
         std::to_string(AV_VERSION_MINOR(v));
}

std::uint64_t CMPEG4File::FileSize() const {
  struct stat st {};
  return ::fstat(mFileRef, &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// ---- Blocks of atoms ------------------------------------------------------------------------

bool CMPEG4File::SkipToAtom(const std::vector<std::uint8_t>& block, OSType type,
                            std::uint32_t& outOffset) {
  std::uint64_t offset = 0;
  while (offset + 8 <= block.size()) {
    const std::uint32_t size = Get32(&block[offset]);
    if (Get32(&block[offset + 4]) == type) {
      outOffset = std::uint32_t(offset);
      return true;
    }
    if (size < 8) break;  // a size that cannot advance ends the walk
    offset += size;
  }
  outOffset = std::uint32_t(offset < block.size() ? offset : block.size());
  return false;
}

OSStatus CMPEG4File::ReplaceAtom(std::vector<std::uint8_t>& block, std::uint32_t offset,
                                 const std::vector<std::uint8_t>& atom) {
  if (std::uint64_t(offset) + 8 > block.size()) return paramErr;
  const std::uint32_t oldSize = Get32(&block[offset]);
  if (oldSize < 8 || std::uint64_t(offset) + oldSize > block.size()) return paramErr;
  try {
    block.erase(block.begin() + offset, block.begin() + offset + oldSize);
    block.insert(block.begin() + offset, atom.begin(), atom.end());
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  return noErr;
}

OSStatus CMPEG4File::AddAtom(std::vector<std::uint8_t>& block, std::uint32_t offset,
                             const std::vector<std::uint8_t>& atom) {
  if (offset > block.size()) return paramErr;
  try {
    block.insert(block.begin() + offset, atom.begin(), atom.end());
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  return noErr;
}

// ---- File operations ------------------------------------------------------------------------

OSStatus CMPEG4File::SetFPos(std::uint64_t offset) {
  if (mFileRef < 0) return paramErr;
  mPos = offset;
  return noErr;
}

OSStatus CMPEG4File::Read(std::uint32_t length, void* buffer, std::uint32_t& outLength, bool advance) {
  outLength = 0;
  if (mFileRef < 0) return paramErr;
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (outLength < length) {
    const ssize_t n = ::pread(mFileRef, p + outLength, length - outLength, off_t(mPos + outLength));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno);
    }
    if (n == 0) break;
    outLength += std::uint32_t(n);
  }
  if (advance) mPos += outLength;  // a peek leaves the mark where it was
  return outLength == length ? noErr : eofErr;
}

OSStatus CMPEG4File::Write(std::uint32_t length, const void* buffer, std::uint32_t& outLength) {
  outLength = 0;
  if (mFileRef < 0) return paramErr;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (outLength < length) {
    const ssize_t n = ::pwrite(mFileRef, p + outLength, length - outLength, off_t(mPos + outLength));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno);
    }
    outLength += std::uint32_t(n);
  }
  mPos += outLength;
  return noErr;
}

OSStatus CMPEG4File::GrowFile(std::uint64_t position, std::uint64_t amount) {
  const std::uint64_t size = FileSize();
  if (position > size) return paramErr;
  if (amount == 0) return noErr;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kMoveBlockSize]);
  if (!buffer) return memFullErr;
  // Last block first, so that nothing is overwritten before it has been read.
  std::uint64_t end = size;
  while (end > position) {
    const auto block = std::uint32_t(std::min<std::uint64_t>(kMoveBlockSize, end - position));
    const std::uint64_t start = end - block;
    std::uint32_t n = 0;
    SetFPos(start);
    if (OSStatus err = Read(block, buffer.get(), n)) return err;
    SetFPos(start + amount);
    if (OSStatus err = Write(block, buffer.get(), n)) return err;
    end = start;
  }
  return noErr;
}

OSStatus CMPEG4File::ShrinkFile(std::uint64_t position, std::uint64_t amount) {
  const std::uint64_t size = FileSize();
  if (position < amount || position > size) return paramErr;
  if (amount == 0) return noErr;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kMoveBlockSize]);
  if (!buffer) return memFullErr;
  for (std::uint64_t start = position; start < size;) {
    const auto block = std::uint32_t(std::min<std::uint64_t>(kMoveBlockSize, size - start));
    std::uint32_t n = 0;
    SetFPos(start);
    if (OSStatus err = Read(block, buffer.get(), n)) return err;
    SetFPos(start - amount);
    if (OSStatus err = Write(block, buffer.get(), n)) return err;
    start += block;
  }
  if (::ftruncate(mFileRef, off_t(size - amount)) != 0) return ErrnoStatus(errno);
  return noErr;
}

// ---- Chunk offsets --------------------------------------------------------------------------

OSStatus CMPEG4File::ScanAtomHierarchy(const OSType* path) {
  mLevel = 0;
  return ScanLevel(path, 0);
}

OSStatus CMPEG4File::ScanLevel(const OSType* path, int level) {
  std::uint8_t header[8];
  std::uint32_t n = 0;
  const std::uint64_t containerOffset = mPos;
  if (OSStatus err = Read(8, header, n, false)) return err;
  const std::uint32_t containerSize = Get32(header);
  if (containerSize < 8) return kMPEG4FormatErr;
  const std::uint64_t end = containerOffset + containerSize;
  std::uint64_t child = containerOffset + (Get32(header + 4) == kMeta ? 12 : 8);
  mLevel = level;
  while (child + 8 <= end) {
    SetFPos(child);
    if (OSStatus err = Read(8, header, n, false)) return err;
    const std::uint32_t size = Get32(header);
    const OSType type = Get32(header + 4);
    if (size < 8 || child + size > end) return kMPEG4FormatErr;
    const bool last = path[level + 1] == 0;
    if (type == path[level] || (last && path[level] == kStco && type == kCo64)) {
      OSStatus err = last ? ProcessSampleTable() : ScanLevel(path, level + 1);
      if (err) return err;
      mLevel = level;
    }
    child += size;
  }
  SetFPos(containerOffset);
  return noErr;
}

OSStatus CMPEG4File::ProcessSampleTable() {
  std::uint8_t header[16];
  std::uint32_t n = 0;
  const std::uint64_t at = mPos;
  if (OSStatus err = Read(16, header, n, false)) return err;
  const std::uint32_t size = Get32(header);
  const bool wide = Get32(header + 4) == kCo64;
  const std::uint64_t count = Get32(header + 12);
  const std::uint64_t bytes = count * (wide ? 8 : 4);
  if (size < 16 || bytes > size - 16) return kMPEG4FormatErr;
  std::vector<std::uint8_t> table;
  try {
    table.resize(bytes);
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  SetFPos(at + 16);
  if (OSStatus err = Read(std::uint32_t(bytes), table.data(), n, false)) return err;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t* p = &table[i * (wide ? 8 : 4)];
    const std::uint64_t offset = wide ? Get64(p) : Get32(p);
    if (offset > mInsertPoint) {
      const std::uint64_t moved = std::uint64_t(std::int64_t(offset) + mDelta);
      if (!wide && moved > 0xFFFFFFFFull) return kMPEG4FormatErr;
      if (wide)
        Put64(p, moved);
      else
        Put32(p, std::uint32_t(moved));
    }
  }
  OSStatus err = mDryRun ? noErr : Write(std::uint32_t(bytes), table.data(), n);
  SetFPos(at);
  return err;
}

// Checks every atom on the paths this writer walks or edits inside 'moov' before anything is
// written: children tile their container, sizes are plain 32-bit counts of at least 8, and every
// chunk offset table is complete and stays within its width after the shift.
OSStatus CMPEG4File::CheckMovieTree(std::uint64_t moovOffset, std::uint32_t moovSize) {
  static constexpr OSType kPath[] = {kTrak, kMdia, kMinf, kStbl, kStco};
  struct Walker {
    CMPEG4File* self;
    OSStatus Walk(std::uint64_t offset, std::uint32_t size, int level, OSType type) {
      const std::uint64_t end = offset + size;
      std::uint64_t child = offset + (type == kMeta ? 12 : 8);
      if (child > end) return kMPEG4FormatErr;
      std::uint8_t header[16];
      std::uint32_t n = 0;
      while (child < end) {
        if (end - child < 8) return kMPEG4FormatErr;
        self->SetFPos(child);
        if (OSStatus err = self->Read(8, header, n, false)) return err == eofErr ? kMPEG4FormatErr : err;
        const std::uint32_t childSize = Get32(header);
        const OSType childType = Get32(header + 4);
        if (childSize < 8 || child + childSize > end) return kMPEG4FormatErr;
        const bool onPath = level < 4 && childType == kPath[level];
        if (level == 4 && (childType == kStco || childType == kCo64)) {
          if (OSStatus err = CheckTable(child, childSize, childType == kCo64)) return err;
        } else if (onPath || (level == 0 && childType == kUdta) ||
                   (type == kUdta && childType == kMeta)) {
          if (OSStatus err = Walk(child, childSize, onPath ? level + 1 : 99, childType)) return err;
        }
        child += childSize;
      }
      return noErr;
    }
    OSStatus CheckTable(std::uint64_t offset, std::uint32_t size, bool wide) {
      std::uint8_t header[16];
      std::uint32_t n = 0;
      self->SetFPos(offset);
      if (size < 16) return kMPEG4FormatErr;
      if (OSStatus err = self->Read(16, header, n, false)) return err == eofErr ? kMPEG4FormatErr : err;
      const std::uint64_t count = Get32(header + 12);
      if (count * (wide ? 8 : 4) > size - 16) return kMPEG4FormatErr;
      return noErr;
    }
  };
  Walker walker{this};
  return walker.Walk(moovOffset, moovSize, 0, kMoov);
}

// ---- Insertion ------------------------------------------------------------------------------

namespace {
struct AtomPos {
  bool found = false;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};
}  // namespace

OSStatus CMPEG4File::InsertUserData(const UserDataRecord* userData) {
  if (mOpenError) return mOpenError;
  const std::uint64_t fileSize = FileSize();
  std::uint8_t header[16];
  std::uint32_t n = 0;

  // 1. 'moov' among the top-level atoms.
  AtomPos moov;
  for (std::uint64_t pos = 0; pos + 8 <= fileSize;) {
    SetFPos(pos);
    if (OSStatus err = Read(8, header, n, false)) return err;
    std::uint64_t size = Get32(header);
    const OSType type = Get32(header + 4);
    if (type == kMoov) {
      if (size < 8 || pos + size > fileSize) return kMPEG4FormatErr;
      moov = {true, pos, std::uint32_t(size)};
      break;
    }
    if (size == 1) {  // 64-bit size follows the type
      if (OSStatus err = Read(16, header, n, false)) return err == eofErr ? kMPEG4FormatErr : err;
      size = Get64(header + 8);
      if (size < 16) return kMPEG4FormatErr;
    } else if (size == 0) {
      break;  // extends to the end of the file: nothing follows it
    } else if (size < 8) {
      return kMPEG4FormatErr;
    }
    if (size > fileSize - pos) return kMPEG4FormatErr;
    pos += size;
  }
  if (!moov.found) return userCanceledErr;
  if (OSStatus err = CheckMovieTree(moov.offset, moov.size)) return err;

  // 2.-5. 'udta', 'meta', 'ilst' (the tree was checked, so every child fits its container).
  auto findChild = [&](const AtomPos& parent, std::uint32_t headerSize, OSType wanted) {
    AtomPos result;
    const std::uint64_t end = parent.offset + parent.size;
    for (std::uint64_t child = parent.offset + headerSize; child + 8 <= end;) {
      std::uint32_t got = 0;
      SetFPos(child);
      if (Read(8, header, got, false) != noErr) break;
      const std::uint32_t size = Get32(header);
      if (size < 8 || child + size > end) break;
      if (Get32(header + 4) == wanted) return AtomPos{true, child, size};
      child += size;
    }
    return result;
  };
  const AtomPos udta = findChild(moov, 8, kUdta);
  AtomPos meta, ilst;
  if (udta.found) meta = findChild(udta, 8, kMeta);
  if (meta.found && meta.size < 12) return kMPEG4FormatErr;
  if (meta.found) ilst = findChild(meta, 12, kIlst);

  static const std::uint8_t kHandler[34] = {0, 0, 0, 34, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0,
                                            'm', 'd', 'i', 'r', 'a', 'p', 'p', 'l', 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0};

  // 6. The existing item list.
  std::vector<std::uint8_t> block;
  try {
    if (ilst.found) {
      block.resize(ilst.size - 8);
      SetFPos(ilst.offset + 8);
      if (OSStatus err = Read(std::uint32_t(block.size()), block.data(), n, false)) return err;
    }
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  const std::size_t oldContents = block.size();

  // 7. The source's items. Copyright-sign types and the other item types of the record are
  //    written with the class their item carries (the encoder is always ours, the tool stamp is
  //    written below); every picture goes into one 'covr'; each '----' item is its own atom,
  //    replacing one of the same name.
  OSStatus err = noErr;
  bool anyItem = false;
  std::vector<std::uint8_t> item;
  if (userData) {
    for (OSType type : userData->Types()) {
      if (type == kToo || !IsWrittenType(type)) continue;
      bool built = false;
      if (type == kCovr) {
        built = BuildPictures(*userData, item);
      } else if (type == kFreeform) {
        for (const UserDataRecord::Item& i : userData->Items()) {
          if (i.type != kFreeform || !BuildFreeform(i.name, i.data, item)) continue;
          if ((err = PutFreeform(block, i.name, item)) != noErr) break;
          anyItem = true;
        }
        if (err) break;
        continue;
      } else {
        const UserDataRecord::Item* first = nullptr;
        for (const UserDataRecord::Item& i : userData->Items())
          if (i.type == type) {
            first = &i;
            break;
          }
        if (!first) continue;
        const std::uint32_t dataClass = type == kTrack || type == kDisk ? 0 : first->dataClass;
        // The source's "encoded by" is the user's, and stays; the tool's stamp is '\xA9too'.
        built = BuildItem(type, dataClass, first->data, item);
      }
      if (!built) continue;
      if ((err = PutItem(block, item)) != noErr) break;
      anyItem = true;
    }
  }
  // 8. The encoding tool, with or without user data.
  if (!err && BuildItem(kToo, 1, EncodingToolText(), item)) {
    err = PutItem(block, item);
    anyItem = anyItem || err == noErr;
  }
  // 9.
  if (err) return err;
  if (!anyItem) return noErr;

  // 10. What goes where, innermost first.
  std::vector<std::uint8_t> bytes;
  std::uint64_t insertPoint = 0, oldSize = 0;
  try {
    if (ilst.found) {
      bytes = block;
      insertPoint = ilst.offset + 8;
      oldSize = oldContents;
    } else {
      bytes.assign(kHandler, kHandler + sizeof kHandler);
      Append32(bytes, std::uint32_t(8 + block.size()));
      Append32(bytes, kIlst);
      bytes.insert(bytes.end(), block.begin(), block.end());
      if (meta.found) {
        insertPoint = meta.offset + meta.size;
      } else {
        std::vector<std::uint8_t> wrapped;
        Append32(wrapped, std::uint32_t(12 + bytes.size()));
        Append32(wrapped, kMeta);
        Append32(wrapped, 0);
        wrapped.insert(wrapped.end(), bytes.begin(), bytes.end());
        bytes.swap(wrapped);
        if (udta.found) {
          insertPoint = udta.offset + udta.size;
        } else {
          std::vector<std::uint8_t> outer;
          Append32(outer, std::uint32_t(8 + bytes.size()));
          Append32(outer, kUdta);
          outer.insert(outer.end(), bytes.begin(), bytes.end());
          bytes.swap(outer);
          insertPoint = moov.offset + moov.size;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  const std::int64_t delta = std::int64_t(bytes.size()) - std::int64_t(oldSize);

  // Sizes and chunk offsets must stay 32-bit counts after the shift; refuse before writing.
  auto fits = [delta](std::uint64_t size) { return std::int64_t(size) + delta <= 0xFFFFFFFFll; };
  if (!fits(moov.size) || (udta.found && !fits(udta.size)) || (meta.found && !fits(meta.size)) ||
      (ilst.found && !fits(ilst.size)) || bytes.size() > 0xFFFFFFFFull)
    return kMPEG4FormatErr;
  if (delta > 0) {
    // Dry run of the offset fix: a 32-bit chunk offset pushed past 4 GiB refuses the file.
    mInsertPoint = insertPoint;
    mDelta = delta;
    mDryRun = true;
    static constexpr OSType kCheckPath[] = {kTrak, kMdia, kMinf, kStbl, kStco, 0};
    SetFPos(moov.offset);
    err = ScanAtomHierarchy(kCheckPath);
    mDryRun = false;
    if (err) return err;
  }

  // 11. Make room and write.
  if (delta < 0)
    err = ShrinkFile(insertPoint + oldSize, std::uint64_t(-delta));
  else
    err = GrowFile(insertPoint, std::uint64_t(delta));
  if (err) return err;
  SetFPos(insertPoint);
  if ((err = Write(std::uint32_t(bytes.size()), bytes.data(), n)) != noErr) return err;

  // 12. Enclosing sizes.
  auto fixSize = [&](const AtomPos& atom) -> OSStatus {
    std::uint8_t size[4];
    Put32(size, std::uint32_t(std::int64_t(atom.size) + delta));
    SetFPos(atom.offset);
    return Write(4, size, n);
  };
  if (ilst.found && (err = fixSize(ilst))) return err;
  if (meta.found && (err = fixSize(meta))) return err;
  if (udta.found && (err = fixSize(udta))) return err;
  if ((err = fixSize(moov))) return err;

  // 13. Chunk offsets of every track.
  mInsertPoint = insertPoint;
  mDelta = delta;
  static constexpr OSType kPath[] = {kTrak, kMdia, kMinf, kStbl, kStco, 0};
  SetFPos(moov.offset);
  return ScanAtomHierarchy(kPath);
}

// ---- Debug dump -----------------------------------------------------------------------------

void JorvqDumpUserData(const UserDataRecord* userData, std::FILE* out) {
  if (!userData || userData->IsEmpty()) {
    std::fprintf(out, "No movie user data.\n");
    return;
  }
  for (OSType type : userData->Types()) {
    const std::string code = FourCCString(type);
    const int count = userData->CountType(type);
    std::fprintf(out, "Found %d items of type %.4s.\n", count, code.c_str());
    for (int i = 1; i <= count; ++i) {
      std::string data;
      if ((type >> 24) == 0xA9) {
        if (OSStatus err = userData->GetText(type, i, data))
          std::fprintf(out, "Error %d in GetUserDataText.\n", int(err));
        else
          std::fprintf(out, "'%.4s' #%d: \"%s\"\n", code.c_str(), i, data.c_str());
      } else {
        if (OSStatus err = userData->GetData(type, i, data))
          std::fprintf(out, "Error %d in GetUserData.\n", int(err));
        else
          std::fprintf(out, "'%.4s' #%d: %ld bytes\n", code.c_str(), i, long(data.size()));
      }
    }
  }
  std::fprintf(out, "End of data types.\n");
}
