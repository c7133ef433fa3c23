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

CLibrarySet::CLibrarySet(QuitPlayer quit) : mQuit(std::move(quit)) {
  if (!mQuit) mQuit = [](const QString& bus) { return MavQuitPlayer(bus, kQuitTimeoutMs); };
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
    case afpAccessDenied: return QStringLiteral("its library is read-only");
    case fnfErr: return QStringLiteral("its library was not found");
    case dskFulErr: return QStringLiteral("the disk is full");
    case memFullErr: return QStringLiteral("there is not enough memory");
    default: return QStringLiteral("its library could not be read or written (error %1)").arg(err);
  }
}

OSStatus CLibrarySet::Open(QString* detail) {
  OSStatus first = noErr;
  QStringList lines;
  for (std::size_t i = 0; i < mLibraries.size(); ++i) {
    CMusicLibrary& lib = *mLibraries[i];
    // The player must let go of its library before it is read: it could save over our edit.
    const OSStatus quit = mQuit(lib.PlayerBusName());
    OSStatus err = lib.Adopt(mPaths[i]);
    if (err) {
      mStates[i] = State::Unreadable;
      mSomeUnreadable = true;
      lines << QStringLiteral("%1: %2, so it was not changed (%3).").arg(lib.Name(), Why(err), mPaths[i]);
    } else if (quit) {
      err = quit;
      mStates[i] = State::ReadOnly;
      lines << QStringLiteral("%1: %2, so its library was not changed.").arg(lib.Name(), Why(err));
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

OSStatus CLibrarySet::Update(const QString& source, const QString& newPath, const MavSongFacts& facts,
                             QString* detail) {
  // A library that could not be read might hold the source: it stays.
  if (mSomeUnreadable) mKept.insert(source);
  OSStatus first = noErr;
  QStringList lines;
  for (std::size_t i = 0; i < mLibraries.size(); ++i) {
    if (mStates[i] != State::Editable && mStates[i] != State::ReadOnly) continue;
    CMusicLibrary& lib = *mLibraries[i];
    if (!lib.FindSong(source)) continue;
    if (mStates[i] == State::ReadOnly) {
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
  }
  if (detail) *detail = lines.join(QLatin1Char(' '));
  return first;
}

bool CLibrarySet::MayDeleteNow(const QString& source) const {
  return !mSomeUnreadable && !mKept.count(source) && !mHeld.count(source);
}

bool CLibrarySet::WaitsForWrite(const QString& source) const {
  return !mSomeUnreadable && !mKept.count(source) && mHeld.count(source);
}

OSStatus CLibrarySet::WriteAll(QString* detail) {
  OSStatus first = noErr;
  QStringList lines;
  for (std::size_t i = 0; i < mLibraries.size(); ++i) {
    if (mStates[i] != State::Editable) continue;
    CMusicLibrary& lib = *mLibraries[i];
    if (OSStatus err = lib.Write()) {
      mStates[i] = State::WriteFailed;
      lines << QStringLiteral("%1: %2, so it was not changed (%3).").arg(lib.Name(), Why(err), mPaths[i]);
      if (!first) first = err;
    }
  }
  if (detail) *detail = lines.join(QLatin1Char(' '));
  return first;
}

bool CLibrarySet::MayDeleteAfterWrite(const QString& source) const {
  if (mSomeUnreadable || mKept.count(source)) return false;
  const auto held = mHeld.find(source);
  if (held == mHeld.end()) return true;
  for (std::size_t i : held->second)
    if (mStates[i] != State::Editable) return false;
  return true;
}
