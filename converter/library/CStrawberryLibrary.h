#pragma once
// Strawberry's collection, the SQLite database $XDG_DATA_HOME/strawberry/strawberry/strawberry.db.
// Each song is a row of the table songs, its location in url as Strawberry stores file URLs
// (Qt's fully encoded form). Rows whose url is the source file get the new file's url, the file
// type code Strawberry uses for MPEG-4 audio, its size, modification time, bit rate and sample
// rate; play count, skip count, rating, last played and everything else stay. The rows' ids do
// not change and none of the text the full-text index holds is touched, so the index stays
// consistent. All changes of a batch go into the database in one transaction at Write.
#include <QString>

#include <vector>

#include "CMusicLibrary.h"

struct sqlite3;

class CStrawberryLibrary : public CMusicLibrary {
 public:
  CStrawberryLibrary() = default;
  explicit CStrawberryLibrary(const QString& path) { Adopt(path); }
  ~CStrawberryLibrary() override;

  static QString DefaultLibraryPath();
  // Strawberry's file type code for MPEG-4 audio.
  static constexpr int kFileTypeMP4 = 9;

  QString Name() const override { return QStringLiteral("Strawberry"); }
  QString PlayerBusName() const override { return QStringLiteral("strawberry"); }
  QStringList PlayerProgramNames() const override { return {QStringLiteral("strawberry")}; }
  QString Path() const override { return mPath; }

  // Opens the database (never creating it), checks it and reads every song's url.
  OSStatus Adopt(const QString& path) override;
  OSStatus Close() override;
  bool IsOpen() const override { return mDb != nullptr; }
  bool IsDirty() const override { return !mUpdates.empty(); }
  OSStatus AdoptError() const override { return mAdoptError; }
  using CMusicLibrary::FindSong;
  using CMusicLibrary::ReplaceWithSong;
  bool FindSong(const QByteArray& source) override;
  OSStatus ReplaceWithSong(const QByteArray& newFile, const MavSongFacts& facts = {}) override;
  // One transaction: every pending change or none.
  OSStatus Write() override;
  OSStatus FilesOnDisk(std::set<QByteArray>* files) const override;

  // Strawberry's url for a file.
  static QString FileUrl(const QString& path);
  // The text of the last SQLite error (for the failure detail).
  QString LastError() const { return mLastError; }

  static void ResetBackupFlag();

 private:
  struct Row {
    qint64 id;
    QString url;
  };
  struct Update {
    qint64 id;
    QString oldUrl, url;
    qint64 size, mtime;
    int bitrate, samplerate;
  };
  OSStatus Fail(int code);
  // SQLite's copy of the database, whole and on disk, beside it: noErr or why not.
  OSStatus BackUp(const QString& path);

  QString mPath;
  sqlite3* mDb = nullptr;
  OSStatus mAdoptError = noErr;
  QString mLastError;
  std::vector<Row> mRows;
  std::vector<std::size_t> mFound;
  std::vector<Update> mUpdates;
};
