#pragma once
// Points a song's entry in the music player's library file at a new file. The library file is
// "iTunes/iTunes 4 Music Library" under the XDG music folder: a run of tagged big-endian records
// whose 'hohm' records of kind 11 hold each song's file location as a file: URL. The whole file is
// read into memory, edited there and written back by Write, through a temporary file renamed over
// it. A library whose records cannot be walked safely is refused and left untouched.
// One object per batch, on the conversion thread.
#include <QString>

#include <cstdint>
#include <vector>

#include "CMusicLibrary.h"
#include "MavTypes.h"

class CITunesLibrary : public CMusicLibrary {
 public:
  // Locates the library under the XDG music folder and adopts it when it exists.
  CITunesLibrary();
  // Adopts the library file at path (tests, and callers that know the file); an empty path
  // leaves the object empty until Adopt.
  explicit CITunesLibrary(const QString& libraryPath);
  ~CITunesLibrary() override;
  CITunesLibrary(const CITunesLibrary&) = delete;
  CITunesLibrary& operator=(const CITunesLibrary&) = delete;

  // The default library file's path (it may not exist).
  static QString DefaultLibraryPath();

  // Reads the whole file, checks that its records can be walked, makes the backup when this is
  // the first library read in this run, rewinds. On error the object stays empty.
  QString Name() const override { return QStringLiteral("iTunes"); }
  // The player of the "Music Player" setting, when there is one.
  QString PlayerBusName() const override;
  QString Path() const override { return mPath; }

  OSStatus Adopt(const QString& libraryPath) override;
  OSStatus Close() override;
  // Writes the library back when changed: a temporary file beside it (beside a symbolic link's
  // target), flushed, with the library's mode and owner, renamed over it.
  OSStatus Write() override;
  OSStatus FilesOnDisk(std::set<QByteArray>* files) const override;
  bool IsOpen() const override { return !mData.empty(); }
  bool IsDirty() const override { return mDirty; }
  // The error met by the last Adopt (noErr, or why the library was refused).
  OSStatus AdoptError() const override { return mAdoptError; }

  // Record walk.
  void Rewind() { mCursor = 0; }
  bool NextTag(OSType& outKind, std::uint32_t& outSize);
  OSType TagKind() const;
  std::uint32_t TagSize() const;
  std::uint32_t InfoTagID() const;
  void SetTagSize(std::uint32_t size);
  void SetData(std::uint32_t offset, std::uint32_t value);

  // Finds the song whose stored location is the same file (device and inode) as sourcePath;
  // leaves the cursor on the first record of its run.
  using CMusicLibrary::FindSong;
  using CMusicLibrary::ReplaceWithSong;
  bool FindSong(const QByteArray& source) override;
  // Points the song found by FindSong at newPath (a percent-encoded file: URL). 1 when the run
  // holds no location; memFullErr.
  OSStatus ReplaceWithSong(const QByteArray& newFile, const MavSongFacts& facts = {}) override;
  OSStatus Reallocate(std::uint32_t newLength);
  // Writes "iTunes Library-firstbackup" beside the library when there is none yet, else
  // replaces "iTunes Library-latestbackup".
  OSStatus BackupLibrary(const QString& libraryPath);

  // Asks the music player of the "Music Player" setting to quit over MPRIS when it runs and can
  // quit, then waits (at most timeoutMs) until its bus name is gone. 0 when none runs.
  static OSStatus QuitITunes(int timeoutMs = 10000);

  // Every record walk of a fresh run of the program backs up again (tests).
  static void ResetBackupFlag();
  // Checks that every record of data can be walked and read (used by Adopt and the fuzzer).
  static OSStatus ValidateRecords(const std::vector<std::uint8_t>& data);

  const std::vector<std::uint8_t>& Data() const { return mData; }

 private:
  std::uint32_t ReadLong(std::uint32_t offset) const;
  void WriteLong(std::uint32_t offset, std::uint32_t value);

  // The local file each location record names, as file-name bytes.
  static void LocationFiles(const std::vector<std::uint8_t>& data, std::set<QByteArray>* files);

  QString mPath;
  bool mDirty = false;
  QByteArray mFoundSource;  // the file the last FindSong found
  // This batch's changes as asked for, made again on the library as it is on disk at Write.
  std::vector<std::pair<QByteArray, QByteArray>> mChanges;
  std::vector<std::uint8_t> mRead;  // the library as read
  std::vector<std::uint8_t> mData;
  std::uint32_t mCursor = 0;
  OSStatus mAdoptError = noErr;
};
