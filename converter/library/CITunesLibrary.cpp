#include "CITunesLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <cstring>

#include "MavletSettings.h"

namespace {

constexpr OSType kHohm = FourCC("hohm");
constexpr std::uint32_t kLocationKind = 11;
constexpr std::uint32_t kLocationHeader = 40;  // the URL text starts here in a location record

// True at the start of a run of the program: the first library read makes the backup.
std::atomic<bool> sBackupPending{true};

std::uint32_t Get32(const std::vector<std::uint8_t>& d, std::uint64_t offset) {
  if (offset + 4 > d.size()) return 0;
  return (std::uint32_t(d[offset]) << 24) | (std::uint32_t(d[offset + 1]) << 16) |
         (std::uint32_t(d[offset + 2]) << 8) | d[offset + 3];
}

}  // namespace

CITunesLibrary::CITunesLibrary() {
  const QString path = DefaultLibraryPath();
  if (QFileInfo::exists(path)) Adopt(path);
}

CITunesLibrary::CITunesLibrary(const QString& libraryPath) {
  if (!libraryPath.isEmpty()) Adopt(libraryPath);
}

CITunesLibrary::~CITunesLibrary() { Close(); }

QString CITunesLibrary::DefaultLibraryPath() {
  return XdgMusicFolder() + QStringLiteral("/iTunes/iTunes 4 Music Library");
}

void CITunesLibrary::ResetBackupFlag() { sBackupPending = true; }

OSStatus CITunesLibrary::ValidateRecords(const std::vector<std::uint8_t>& data) {
  const std::uint64_t length = data.size();
  if (length < 16 || length > 0xFFFFFFFFull) return kLibraryFormatErr;
  // The walk of NextTag, checked step by step: every step advances by at least a header, every
  // record lies inside the file, every location record holds its 40-byte header.
  std::uint64_t cursor = 0;
  for (;;) {
    const bool hohm = Get32(data, cursor) == kHohm;
    if (cursor + (hohm ? 16 : 8) > length) return kLibraryFormatErr;
    const std::uint32_t size = Get32(data, cursor + (hohm ? 8 : 4));
    if (size < 8) return kLibraryFormatErr;
    if (hohm) {
      if (cursor + size > length) return kLibraryFormatErr;
      if (Get32(data, cursor + 12) == kLocationKind && size < kLocationHeader) return kLibraryFormatErr;
    }
    const std::uint64_t next = cursor + size;
    if (next >= length - 8) return noErr;
    cursor = next;
  }
}

OSStatus CITunesLibrary::Adopt(const QString& libraryPath) {
  Close();
  mAdoptError = noErr;
  QByteArray bytes;
  if (OSStatus err = MavReadLibraryFile(libraryPath, &bytes)) {
    mAdoptError = err;
    return err;
  }
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  // A library whose records cannot be walked is left alone: no backup, no edit.
  if (OSStatus err = ValidateRecords(data)) {
    mAdoptError = err;
    return err;
  }
  mData = std::move(data);
  mRead = mData;
  mPath = libraryPath;
  mBackupError = noErr;
  if (mBackUpOnAdopt && sBackupPending.exchange(false)) {
    mBackupError = BackupLibrary(libraryPath);
    // No backup was made: the next library read of this run tries again.
    if (mBackupError) sBackupPending = true;
  }
  Rewind();
  return noErr;
}

OSStatus CITunesLibrary::Close() {
  mChanges.clear();
  mRead.clear();
  mData.clear();
  mData.shrink_to_fit();
  mDirty = false;
  mCursor = 0;
  return noErr;
}

QString CITunesLibrary::PlayerBusName() const { return MusicPlayerName(); }

OSStatus CITunesLibrary::Write() {
  if (!mDirty || mData.empty()) return noErr;
  // Another copy of the program may have replaced the library since it was read: under the
  // lock, the changes are made again on the library as it is now.
  const MavLibraryLock lock(mPath);
  if (OSStatus err = lock.Status()) return err;
  QByteArray now;
  if (OSStatus err = MavReadLibraryFile(mPath, &now)) return err;
  if (now.size() != qsizetype(mRead.size()) || std::memcmp(now.constData(), mRead.data(), mRead.size()) != 0) {
    std::vector<std::uint8_t> data(now.begin(), now.end());
    if (OSStatus err = ValidateRecords(data)) return err;
    const auto changes = mChanges;
    mData = data;
    mRead = std::move(data);
    mChanges.clear();
    mDirty = false;
    for (const auto& [source, result] : changes)
      if (FindSong(source)) ReplaceWithSong(result);
    if (!mDirty) return noErr;
  }
  const QByteArray bytes(reinterpret_cast<const char*>(mData.data()), qsizetype(mData.size()));
  if (OSStatus err = MavReplaceFileContents(mPath, bytes)) return err;
  mRead = mData;
  mChanges.clear();
  mDirty = false;
  return noErr;
}

void CITunesLibrary::LocationFiles(const std::vector<std::uint8_t>& data, std::set<QByteArray>* files) {
  std::uint64_t c = 0;
  const std::uint64_t length = data.size();
  // The walk of ValidateRecords (the data was checked with it).
  while (length >= 16) {
    const bool hohm = Get32(data, c) == kHohm;
    if (c + (hohm ? 16 : 8) > length) return;
    const std::uint32_t size = Get32(data, c + (hohm ? 8 : 4));
    if (size < 8) return;
    if (hohm && c + size <= length && Get32(data, c + 12) == kLocationKind && size > kLocationHeader) {
      const QByteArray text(reinterpret_cast<const char*>(&data[c + kLocationHeader]), qsizetype(size - kLocationHeader));
      const QByteArray name = MavLocalPathOfFileUrl(text);
      if (!name.isEmpty()) files->insert(name);
    }
    c += size;
    if (c >= length - 8) return;
  }
}

OSStatus CITunesLibrary::FilesOnDisk(std::set<QByteArray>* files) const {
  files->clear();
  QByteArray bytes;
  if (OSStatus err = MavReadLibraryFile(mPath, &bytes)) return err;
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  if (OSStatus err = ValidateRecords(data)) return err;
  LocationFiles(data, files);
  return noErr;
}

OSStatus CITunesLibrary::BackupLibrary(const QString& libraryPath) {
  return MavBackupBeside(libraryPath, QStringLiteral("iTunes Library-firstbackup"),
                         QStringLiteral("iTunes Library-latestbackup"),
                         QByteArray(reinterpret_cast<const char*>(mData.data()), qsizetype(mData.size())));
}

std::uint32_t CITunesLibrary::ReadLong(std::uint32_t offset) const { return Get32(mData, offset); }

void CITunesLibrary::WriteLong(std::uint32_t offset, std::uint32_t value) {
  if (std::uint64_t(offset) + 4 > mData.size()) return;  // out-of-range writes are dropped
  mData[offset] = std::uint8_t(value >> 24);
  mData[offset + 1] = std::uint8_t(value >> 16);
  mData[offset + 2] = std::uint8_t(value >> 8);
  mData[offset + 3] = std::uint8_t(value);
}

OSType CITunesLibrary::TagKind() const { return ReadLong(mCursor); }

std::uint32_t CITunesLibrary::TagSize() const {
  return ReadLong(mCursor + (TagKind() == kHohm ? 8 : 4));
}

std::uint32_t CITunesLibrary::InfoTagID() const {
  return TagKind() == kHohm ? ReadLong(mCursor + 12) : 0;
}

void CITunesLibrary::SetTagSize(std::uint32_t size) {
  WriteLong(mCursor + (TagKind() == kHohm ? 8 : 4), size);
}

void CITunesLibrary::SetData(std::uint32_t offset, std::uint32_t value) {
  WriteLong(mCursor + (TagKind() == kHohm ? 12 : 8) + offset, value);
}

bool CITunesLibrary::NextTag(OSType& outKind, std::uint32_t& outSize) {
  const std::uint32_t size = TagSize();
  const std::uint64_t next = std::uint64_t(mCursor) + size;
  // A step below a header's length would stand still (the library was checked when adopted).
  if (size < 8 || mData.size() < 8 || next >= mData.size() - 8) return false;
  mCursor = std::uint32_t(next);
  outKind = TagKind();
  outSize = TagSize();
  return true;
}

bool CITunesLibrary::FindSong(const QByteArray& sourceName) {
  if (mData.empty()) return false;
  struct stat source {};
  if (::stat(sourceName.constData(), &source) != 0) return false;
  Rewind();
  OSType kind = 0;
  std::uint32_t size = 0;
  bool inRun = false;
  std::uint32_t runStart = 0;
  while (NextTag(kind, size)) {
    if (kind != kHohm) {
      inRun = false;
      continue;
    }
    if (!inRun) {
      inRun = true;
      runStart = mCursor;
    }
    if (InfoTagID() != kLocationKind || size <= kLocationHeader ||
        std::uint64_t(mCursor) + size > mData.size())
      continue;
    const QByteArray text(reinterpret_cast<const char*>(&mData[mCursor + kLocationHeader]),
                          int(size - kLocationHeader));
    const QByteArray name = MavLocalPathOfFileUrl(text);
    if (name.isEmpty()) continue;  // a location that does not resolve is passed over
    if (MavSameFile(name, source)) {
      mCursor = runStart;
      mFoundSource = sourceName;
      return true;
    }
  }
  return false;
}

OSStatus CITunesLibrary::ReplaceWithSong(const QByteArray& newPath, const MavSongFacts&) {
  if (mData.empty()) return paramErr;
  // The run's first location record.
  std::uint64_t c = mCursor;
  std::uint32_t total = 0;
  bool found = false;
  while (c + 16 <= mData.size() && Get32(mData, c) == kHohm) {
    total = Get32(mData, c + 8);
    if (total < 8 || c + total > mData.size()) break;
    if (Get32(mData, c + 12) == kLocationKind && total > kLocationHeader) {
      found = true;
      break;
    }
    c += total;
  }
  if (!found) return 1;

  const QByteArray url = MavFileUrl(newPath);
  const std::uint32_t oldText = total - kLocationHeader;
  const std::uint64_t newText = std::uint64_t(url.size());
  const std::uint64_t recordEnd = c + total;
  const std::uint64_t oldLength = mData.size();
  const std::int64_t diff = std::int64_t(newText) - std::int64_t(oldText);
  if (std::int64_t(oldLength) + diff > 0xFFFFFFFFll || newText + kLocationHeader > 0xFFFFFFFFull)
    return memFullErr;
  if (diff > 0) {
    if (OSStatus err = Reallocate(std::uint32_t(oldLength + std::uint64_t(diff)))) return err;
    std::memmove(&mData[recordEnd + std::uint64_t(diff)], &mData[recordEnd], oldLength - recordEnd);
  } else if (diff < 0) {
    std::memmove(&mData[std::uint64_t(std::int64_t(recordEnd) + diff)], &mData[recordEnd], oldLength - recordEnd);
    if (OSStatus err = Reallocate(std::uint32_t(std::int64_t(oldLength) + diff))) return err;
  }
  std::memcpy(&mData[c + kLocationHeader], url.constData(), newText);
  WriteLong(std::uint32_t(c + 28), std::uint32_t(newText));
  WriteLong(std::uint32_t(c + 8), std::uint32_t(kLocationHeader + newText));
  mDirty = true;
  mChanges.emplace_back(mFoundSource, newPath);
  return noErr;
}

OSStatus CITunesLibrary::Reallocate(std::uint32_t newLength) {
  try {
    mData.resize(newLength);
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  WriteLong(8, newLength);
  mDirty = true;
  return noErr;
}

OSStatus CITunesLibrary::QuitITunes(int timeoutMs) {
  const OSStatus err = MavQuitPlayer(MusicPlayerName(), timeoutMs);
  return err == kPlayerRunningErr ? -1712 : err;  // timed out
}
