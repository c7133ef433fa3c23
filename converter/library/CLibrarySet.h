#pragma once
// The music libraries one batch keeps in step: the iTunes library file, Rhythmbox's and
// Strawberry's, each when it exists. Opening asks each library's player to quit and waits for it
// to go; a library whose player stays, or that is read-only, is read but not edited, and one that
// cannot be read at all is not edited either. Every converted file is entered in each library
// that holds its source; the libraries are written once, at the end of the batch.
//
// A source may be deleted only when no library lost track of it: right away when no library holds
// it, after the libraries holding it were written when some do, never when a library that holds
// it (or a library that could not be read, which might) was not written. One object per batch, on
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

  explicit CLibrarySet(QuitPlayer quit = {});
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

  // Quits the players and adopts the libraries. noErr, or the first failure; detail then names
  // every library that will not be edited and why.
  OSStatus Open(QString* detail);

  // Points every library's entries for source at newPath. noErr, or the first failure, with the
  // library's name in detail (the source is then kept).
  OSStatus Update(const QString& source, const QString& newPath, const MavSongFacts& facts, QString* detail);
  // Whether source may be deleted right away (no library holds it, none might).
  bool MayDeleteNow(const QString& source) const;
  // Whether source's deletion waits for the libraries holding it to be written.
  bool WaitsForWrite(const QString& source) const;

  // Writes every changed library. noErr, or the first failure, with every failed library's name
  // in detail.
  OSStatus WriteAll(QString* detail);
  // After WriteAll: whether source may be deleted now.
  bool MayDeleteAfterWrite(const QString& source) const;

  // The libraries (tests).
  const std::vector<std::unique_ptr<CMusicLibrary>>& Libraries() const { return mLibraries; }

 private:
  enum class State { Closed, Editable, ReadOnly, Unreadable, WriteFailed };
  static QString Why(OSStatus err);

  QuitPlayer mQuit;
  std::vector<std::unique_ptr<CMusicLibrary>> mLibraries;
  std::vector<QString> mPaths;
  std::vector<State> mStates;
  bool mSomeUnreadable = false;
  std::set<QString> mKept;                         // sources a library kept track of and could not update
  std::map<QString, std::set<std::size_t>> mHeld;  // source -> libraries whose entries now point at its new file
};
