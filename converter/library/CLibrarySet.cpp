#include "CLibrarySet.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "CITunesLibrary.h"
#include "CRhythmboxLibrary.h"
#include "CStrawberryLibrary.h"

namespace {

constexpr int kQuitTimeoutMs = 10000;

// A library its owner made read-only (no write permission bit, even for an administrator who
// could write anyway) or in a folder we may not write is not edited.
bool Writable(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
  struct stat st {};
  return ::stat(file.constData(), &st) == 0 && (st.st_mode & 0222) != 0 && ::access(file.constData(), W_OK) == 0 &&
         ::access(dir.constData(), W_OK) == 0;
}

}  // namespace

CLibrarySet::CLibrarySet(QuitPlayer quit, PlayerRuns runs) : mQuit(std::move(quit)), mRuns(std::move(runs)) {
  if (!mQuit) mQuit = [](const QString& bus) { return MavQuitPlayer(bus, kQuitTimeoutMs); };
  if (!mRuns)
    mRuns = [](const CMusicLibrary& lib) {
      // The library of a player lies in its data folder: <data>/rhythmbox/rhythmdb.xml,
      // <data>/strawberry/strawberry/strawberry.db.
      QString data = QFileInfo(lib.Path()).absolutePath();
      const QString program = lib.PlayerProgramNames().value(0);
      while (!program.isEmpty() && !data.isEmpty() && QFileInfo(data).fileName() == program)
        data = QFileInfo(data).absolutePath();
      return MavPlayerProcessRuns(lib.PlayerProgramNames(), data);
    };
}

CLibrarySet::~CLibrarySet() = default;

std::unique_ptr<CLibrarySet> CLibrarySet::ForUser(QuitPlayer quit) {
  auto set = std::make_unique<CLibrarySet>(std::move(quit));
  set->Add(std::make_unique<CITunesLibrary>(QString()), CITunesLibrary::DefaultLibraryPath());
  set->Add(std::make_unique<CRhythmboxLibrary>(), CRhythmboxLibrary::DefaultLibraryPath());
  set->Add(std::make_unique<CStrawberryLibrary>(), CStrawberryLibrary::DefaultLibraryPath());
  return set;
}

QStringList CLibrarySet::FoundLibraryNames() {
  QStringList names;
  if (QFileInfo(CITunesLibrary::DefaultLibraryPath()).isFile()) names << QStringLiteral("iTunes");
  if (QFileInfo(CRhythmboxLibrary::DefaultLibraryPath()).isFile()) names << QStringLiteral("Rhythmbox");
  if (QFileInfo(CStrawberryLibrary::DefaultLibraryPath()).isFile()) names << QStringLiteral("Strawberry");
  return names;
}

void CLibrarySet::Add(std::unique_ptr<CMusicLibrary> library, const QString& path) {
  if (!library || !QFileInfo(path).isFile()) return;  // a player never used here has no library
  mLibraries.push_back(std::move(library));
  mPaths.push_back(path);
  mStates.push_back(State::Closed);
}

QString CLibrarySet::Why(OSStatus err) {
  switch (err) {
    case kLibraryFormatErr: return QStringLiteral("its library is damaged or in a format not understood");
    case kLibraryLockedErr: return QStringLiteral("its library is locked by another program");
    case kPlayerRunningErr: return QStringLiteral("it did not quit");
    case kPlayerNoQuitErr: return QStringLiteral("it is running and cannot be asked to quit");
    case kLibraryBackupErr: return QStringLiteral("its library could not be backed up");
    case afpAccessDenied: return QStringLiteral("its library is read-only");
    case fnfErr: return QStringLiteral("its library was not found");
    case dskFulErr: return QStringLiteral("the disk is full");
    case memFullErr: return QStringLiteral("there is not enough memory");
    default: return QStringLiteral("its library could not be read or written (error %1)").arg(err);
  }
}

bool CLibrarySet::HoldsAny(const CMusicLibrary& library, const std::vector<QByteArray>& batch) {
  std::set<std::pair<dev_t, ino_t>> files;
  for (const QByteArray& f : batch) {
    struct stat st {};
    if (::stat(f.constData(), &st) == 0) files.insert({st.st_dev, st.st_ino});
  }
  if (files.empty()) return false;
  std::set<QByteArray> named;
  // A library whose files cannot be listed is taken to hold them.
  if (library.FilesOnDisk(&named) != noErr) return true;
  for (const QByteArray& name : named) {
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && files.count({st.st_dev, st.st_ino})) return true;
  }
  return false;
}

OSStatus CLibrarySet::Open(QString* detail, const std::vector<QByteArray>* batch) {
  OSStatus first = noErr;
  QStringList lines;
  for (std::size_t i = 0; i < mLibraries.size(); ++i) {
    CMusicLibrary& lib = *mLibraries[i];
    lib.SetBackUpOnAdopt(false);
    OSStatus err = lib.Adopt(mPaths[i]);
    lib.SetBackUpOnAdopt(true);
    // A player is asked to quit only when its library holds a file of the batch: it must let go
    // of its library before that is read for good, or it could save over our edit. A library
    // that holds none of them is left alone, and so is its player.
    const bool needed = !batch || err || HoldsAny(lib, *batch);
    OSStatus quit = noErr;
    if (needed && !err) {
      quit = mQuit(lib.PlayerBusName());
      // A player still running (one that cannot be asked to quit, or not over the bus) would
      // write its own copy of the library back over ours.
      if (!quit && mRuns(lib)) quit = kPlayerNoQuitErr;
      // What the player saved as it quit is the library now, and what is backed up.
      if (!quit) err = lib.Adopt(mPaths[i]);
    }
    if (err) {
      mStates[i] = State::Unreadable;
      mSomeUnreadable = true;
      lines << QStringLiteral("%1: %2, so it was not changed (%3).").arg(lib.Name(), Why(err), mPaths[i]);
    } else if (!needed) {
      mStates[i] = State::NotNeeded;  // read-only: a file it holds after all is kept
      continue;
    } else if (quit) {
      err = quit;
      mStates[i] = State::ReadOnly;
      lines << QStringLiteral("%1: %2, so its library was not changed.").arg(lib.Name(), Why(err));
    } else if (lib.BackupError()) {
      err = kLibraryBackupErr;
      mStates[i] = State::ReadOnly;
      lines << QStringLiteral("%1: %2 (%3), so it was not changed (%4).")
                   .arg(lib.Name(), Why(err), Why(lib.BackupError()), mPaths[i]);
    } else if (!Writable(mPaths[i])) {
      err = afpAccessDenied;
      mStates[i] = State::ReadOnly;
      lines << QStringLiteral("%1: %2, so it was not changed (%3).").arg(lib.Name(), Why(err), mPaths[i]);
    } else {
      mStates[i] = State::Editable;
    }
    if (err && !first) first = err;
  }
  if (detail) *detail = lines.join(QLatin1Char(' '));
  return first;
}

OSStatus CLibrarySet::Update(const QByteArray& source, const QByteArray& newPath, const MavSongFacts& facts,
                             QString* detail) {
  // A library that could not be read might hold the source: it stays.
  if (mSomeUnreadable) mKept.insert(source);
  OSStatus first = noErr;
  QStringList lines;
  for (std::size_t i = 0; i < mLibraries.size(); ++i) {
    if (mStates[i] != State::Editable && mStates[i] != State::ReadOnly && mStates[i] != State::NotNeeded) continue;
    CMusicLibrary& lib = *mLibraries[i];
    if (!lib.FindSong(source)) continue;
    if (mStates[i] != State::Editable) {
      if (mStates[i] == State::NotNeeded) {
        mStates[i] = State::ReadOnly;
        lines << QStringLiteral("%1: it holds \u201C%2\u201D but its player was left running, so it was not changed.")
                     .arg(lib.Name(), QFile::decodeName(source.mid(source.lastIndexOf('/') + 1)));
        if (!first) first = kPlayerRunningErr;
      }
      mKept.insert(source);
      continue;
    }
    if (OSStatus err = lib.ReplaceWithSong(newPath, facts)) {
      mKept.insert(source);
      lines << QStringLiteral("%1: %2.").arg(lib.Name(), Why(err));
      if (!first) first = err;
      continue;
    }
    mHeld[source].insert(i);
    mResults[source] = newPath;
  }
  if (detail) *detail = lines.join(QLatin1Char(' '));
  return first;
}

bool CLibrarySet::MayDeleteNow(const QByteArray& source) const {
  return !mSomeUnreadable && !mKept.count(source) && !mHeld.count(source);
}

bool CLibrarySet::WaitsForWrite(const QByteArray& source) const {
  return !mSomeUnreadable && !mKept.count(source) && mHeld.count(source);
}

OSStatus CLibrarySet::WriteAll(QString* detail) {
  OSStatus first = noErr;
  QStringList lines;
  mOnDisk.assign(mLibraries.size(), {});
  for (std::size_t i = 0; i < mLibraries.size(); ++i) {
    if (mStates[i] != State::Editable) continue;
    CMusicLibrary& lib = *mLibraries[i];
    OSStatus err = lib.Write();
    // What counts is the library on disk: read back, it must name the new files.
    if (!err) err = lib.FilesOnDisk(&mOnDisk[i]);
    if (err) {
      mStates[i] = State::WriteFailed;
      lines << QStringLiteral("%1: %2, so it was not changed (%3).").arg(lib.Name(), Why(err), mPaths[i]);
      if (!first) first = err;
    }
  }
  if (detail) *detail = lines.join(QLatin1Char(' '));
  return first;
}

bool CLibrarySet::MayDeleteAfterWrite(const QByteArray& source) const {
  if (mSomeUnreadable || mKept.count(source)) return false;
  const auto held = mHeld.find(source);
  if (held == mHeld.end()) return true;
  const QByteArray result = MavAbsoluteName(mResults.at(source));
  const QByteArray gone = MavAbsoluteName(source);
  for (std::size_t i : held->second) {
    if (mStates[i] != State::Editable || i >= mOnDisk.size()) return false;
    // Another program's write may have won: the source goes only when the library names its
    // new file, and no longer the source.
    if (!mOnDisk[i].count(result) || mOnDisk[i].count(gone)) return false;
  }
  return true;
}

QStringList CLibrarySet::NotUpdatedNames() const {
  QStringList names;
  for (std::size_t i = 0; i < mLibraries.size(); ++i)
    if (mStates[i] == State::ReadOnly || mStates[i] == State::Unreadable || mStates[i] == State::WriteFailed)
      names << mLibraries[i]->Name();
  return names;
}
