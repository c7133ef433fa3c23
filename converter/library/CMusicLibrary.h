#pragma once
// One music player's library as the conversion task sees it: adopt the library file, find the
// entries of a source file by the file they resolve to (device and inode, never by comparing
// location text), point them at the converted file, and write the library back once at the end
// of the batch. Each implementation backs its library up once per run of the program (a first
// backup kept for good, a latest backup replaced in later runs). One object per batch, used on
// the conversion thread only.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <atomic>
#include <set>

#include "MavTypes.h"

enum : OSStatus {
  kLibraryFormatErr = -2200,   // a library whose contents are inconsistent or cannot be parsed
  kLibraryLockedErr = -2201,   // another program holds the library (a database lock)
  kPlayerRunningErr = -2202,   // the player did not quit: its library is not edited
  kLibraryBackupErr = -2203,   // the library could not be backed up: it is not edited
  kPlayerNoQuitErr = -2204,    // the player runs and cannot be asked to quit: its library is not edited
};

// What the library is told about the converted file besides its path (unknown: -1).
struct MavSongFacts {
  int bitRateKbps = -1;
  int sampleRate = -1;
};

class CMusicLibrary {
 public:
  virtual ~CMusicLibrary() = default;

  // The player's name as its users know it ("Rhythmbox").
  virtual QString Name() const = 0;
  // The suffix of the player's MPRIS bus name ("rhythmbox"); empty when no player is known.
  virtual QString PlayerBusName() const = 0;
  // The library file adopted (or last tried).
  virtual QString Path() const = 0;
  // The names the player's program runs under (its executable's file name, its process name).
  virtual QStringList PlayerProgramNames() const { return {}; }

  // Reads the library; on error the object stays empty and AdoptError tells why.
  virtual OSStatus Adopt(const QString& path) = 0;
  virtual OSStatus Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool IsDirty() const = 0;
  virtual OSStatus AdoptError() const = 0;

  // Finds the entries whose location is the same file as source (the bytes of its name, UTF-8
  // or not); true when there is one.
  virtual bool FindSong(const QByteArray& source) = 0;
  bool FindSong(const QString& sourcePath) { return FindSong(QFile::encodeName(sourcePath)); }
  // Points the entries found by the last FindSong at newFile (the bytes of its name). Nothing
  // reaches the file before Write.
  virtual OSStatus ReplaceWithSong(const QByteArray& newFile, const MavSongFacts& facts = {}) = 0;
  OSStatus ReplaceWithSong(const QString& newPath, const MavSongFacts& facts = {}) {
    return ReplaceWithSong(QFile::encodeName(newPath), facts);
  }
  // Writes the library back when it changed; on error the file stays as it was. Another copy of
  // the program may have written the library since it was read: the write holds the library's
  // lock, reads it again and makes this batch's changes on what it finds.
  virtual OSStatus Write() = 0;

  // The local files the library on disk names now (read afresh, not what is in memory), as the
  // bytes of their absolute names.
  virtual OSStatus FilesOnDisk(std::set<QByteArray>* files) const = 0;

  // Whether the backup Adopt made (when it made one) is whole and on disk: noErr, or why not
  // (the library must then not be edited).
  OSStatus BackupError() const { return mBackupError; }
  // Whether Adopt makes the run's backup (on by default). A first look at a library whose
  // player has not quit yet makes none: the backup is of the library the edit starts from.
  void SetBackUpOnAdopt(bool on) { mBackUpOnAdopt = on; }

 protected:
  OSStatus mBackupError = noErr;
  bool mBackUpOnAdopt = true;
};

// An exclusive lock on a library file that is replaced by renaming a new file over it: held on
// the file the path names at the moment it is granted (a waiter whose file was replaced in the
// meantime locks the new one). Every copy of the program takes it for the read-edit-write of a
// library; it goes when the object does (or the process ends).
class MavLibraryLock {
 public:
  explicit MavLibraryLock(const QString& path);
  ~MavLibraryLock();
  MavLibraryLock(const MavLibraryLock&) = delete;
  MavLibraryLock& operator=(const MavLibraryLock&) = delete;
  // noErr when held, else why not.
  OSStatus Status() const { return mStatus; }

 private:
  int mFd = -1;
  OSStatus mStatus = noErr;
};

// The bytes of the local file a file: URL names ("file:///a%20b", "file://localhost/a"); empty
// when it names no local file. Percent escapes are file-name bytes, UTF-8 or not.
QByteArray MavLocalPathOfFileUrl(const QByteArray& url);

// Whether a process of the player with one of these program names runs for the library at
// libraryPath: one whose data folder ($XDG_DATA_HOME, else ~/.local/share, as its environment
// gives it) is dataHome; a process whose environment cannot be read counts when it runs as this
// user.
bool MavPlayerProcessRuns(const QStringList& programNames, const QString& dataHome);

// $XDG_DATA_HOME, else ~/.local/share.
QString MavXdgDataHome();

// Whether path names the same file (device and inode) as st.
bool MavSameFile(const QString& path, const struct stat& st);
bool MavSameFile(const QByteArray& name, const struct stat& st);

// A file name made absolute (against the working folder), as bytes.
QByteArray MavAbsoluteName(const QByteArray& name);

// A file: URL for a local file, percent-encoded as Qt writes it (QUrl's fully encoded form) when
// its name is UTF-8, else with every byte outside the unreserved characters and '/' escaped.
QByteArray MavFileUrl(const QByteArray& name);

// Reads a whole library file: noErr, afpAccessDenied (may not be read), fnfErr (cannot be opened)
// or ioErr (a read failed).
OSStatus MavReadLibraryFile(const QString& path, QByteArray* bytes);

// Replaces the file at path with bytes: a temporary file beside it (beside a symbolic link's
// target), flushed, given the old file's mode and owner, then renamed over it.
OSStatus MavReplaceFileContents(const QString& path, const QByteArray& bytes);

// Backs a library up beside itself: to firstName when there is none of that name yet, else
// over latestName. The copy is written in full to a temporary file, flushed to disk and only
// then given its name: a backup that fails leaves nothing behind, and the backups made before
// stay as they were.
OSStatus MavBackupBeside(const QString& libraryPath, const QString& firstName, const QString& latestName,
                         const QByteArray& bytes);

// Whether this session has a bus a player could be on: $DBUS_SESSION_BUS_ADDRESS, or the user bus
// socket in $XDG_RUNTIME_DIR. Without one no player can be asked, and none is connected to.
bool MavSessionBusKnown();

// Asks the player owning org.mpris.MediaPlayer2.<busSuffix> on the session bus to quit, then
// waits (at most timeoutMs) until its bus name is gone. noErr when it has gone, did not run or
// there is no session bus;
// kPlayerRunningErr when it is still there (also when it cannot quit, or when *cancel was set
// during the wait, which ends it at once).
OSStatus MavQuitPlayer(const QString& busSuffix, int timeoutMs, const std::atomic<bool>* cancel = nullptr);
