#pragma once
// The music libraries one batch keeps in step: the iTunes library file, Rhythmbox's and
// Strawberry's, each when it exists. Opening reads each library; a library that holds a file of
// the batch has its player asked to quit and waited for, and is read again once it has gone. A
// library whose player stays (or runs without a way to ask it to quit), that is read-only, or
// that could not be backed up is read but not edited, and one that cannot be read at all is not
// edited either. Every converted file is entered in each library that holds its source; the
// libraries are written once, at the end of the batch.
//
// A source may be deleted only when no library lost track of it: right away when no library holds
// it, after the libraries holding it were written when some do, and then only when each of those
// libraries, read back from disk, names its converted file; never when a library that holds it
// (or a library that could not be read, which might) was not written. One object per batch, on
// the conversion thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "CMusicLibrary.h"

class CLibrarySet {
 public:
  // Asks the player of a bus name suffix to quit and waits: noErr or kPlayerRunningErr.
  using QuitPlayer = std::function<OSStatus(const QString& busSuffix)>;
  // Whether a process of the library's player runs (one that could write the library back).
  using PlayerRuns = std::function<bool(const CMusicLibrary& library)>;

  explicit CLibrarySet(QuitPlayer quit = {}, PlayerRuns runs = {});
  ~CLibrarySet();
  CLibrarySet(const CLibrarySet&) = delete;
  CLibrarySet& operator=(const CLibrarySet&) = delete;

  // The user's libraries whose files exist (iTunes, Rhythmbox, Strawberry), not yet opened.
  static std::unique_ptr<CLibrarySet> ForUser(QuitPlayer quit = {});
  // "Rhythmbox", "Strawberry" ... for each library file that exists (the preferences show them).
  static QStringList FoundLibraryNames();

  // Adds a library to be adopted from path when the set is opened.
  void Add(std::unique_ptr<CMusicLibrary> library, const QString& path);
  bool IsEmpty() const { return mLibraries.empty(); }

  // Adopts the libraries and quits the players of those that hold a file of batch (every
  // library's player when batch is null). noErr, or the first failure; detail then names every
  // library that will not be edited and why.
  OSStatus Open(QString* detail, const std::vector<QByteArray>* batch = nullptr);

  // Points every library's entries for source at newPath. noErr, or the first failure, with the
  // library's name in detail (the source is then kept).
  // Names are the bytes of the files' names, UTF-8 or not (the QString forms are for tests).
  OSStatus Update(const QByteArray& source, const QByteArray& newPath, const MavSongFacts& facts, QString* detail);
  OSStatus Update(const QString& source, const QString& newPath, const MavSongFacts& facts, QString* detail) {
    return Update(QFile::encodeName(source), QFile::encodeName(newPath), facts, detail);
  }
  // Whether source may be deleted right away (no library holds it, none might).
  bool MayDeleteNow(const QByteArray& source) const;
  bool MayDeleteNow(const QString& source) const { return MayDeleteNow(QFile::encodeName(source)); }
  // Whether source's deletion waits for the libraries holding it to be written.
  bool WaitsForWrite(const QByteArray& source) const;
  bool WaitsForWrite(const QString& source) const { return WaitsForWrite(QFile::encodeName(source)); }

  // Writes every changed library. noErr, or the first failure, with every failed library's name
  // in detail.
  OSStatus WriteAll(QString* detail);
  // After WriteAll: whether source may be deleted now (each library that holds it names its
  // converted file on disk).
  bool MayDeleteAfterWrite(const QByteArray& source) const;
  bool MayDeleteAfterWrite(const QString& source) const { return MayDeleteAfterWrite(QFile::encodeName(source)); }

  // The names of the libraries that were not (or not all) updated: not edited, or whose write
  // failed ("Rhythmbox", "Strawberry").
  QStringList NotUpdatedNames() const;

  // The libraries (tests).
  const std::vector<std::unique_ptr<CMusicLibrary>>& Libraries() const { return mLibraries; }

 private:
  enum class State { Closed, Editable, NotNeeded, ReadOnly, Unreadable, WriteFailed };
  static QString Why(OSStatus err);

  // Whether the library, as adopted, names one of the files of batch.
  static bool HoldsAny(const CMusicLibrary& library, const std::vector<QByteArray>& batch);

  QuitPlayer mQuit;
  PlayerRuns mRuns;
  std::vector<std::unique_ptr<CMusicLibrary>> mLibraries;
  std::vector<QString> mPaths;
  std::vector<State> mStates;
  bool mSomeUnreadable = false;
  std::set<QByteArray> mKept;                         // sources a library kept track of and could not update
  std::map<QByteArray, std::set<std::size_t>> mHeld;  // source -> libraries whose entries now point at its new file
  std::map<QByteArray, QByteArray> mResults;             // source -> its new file, for the sources in mHeld
  std::vector<std::set<QByteArray>> mOnDisk;       // after WriteAll: the files each written library names
};
