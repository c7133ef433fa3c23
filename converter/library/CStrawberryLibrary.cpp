#include "CStrawberryLibrary.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <set>

namespace {

// True at the start of a run of the program: the first library read makes the backup.
std::atomic<bool> sBackupPending{true};

// The columns this editor reads or writes; a database without them is not Strawberry's.
const char* const kColumns[] = {"url", "filetype", "filesize", "mtime", "bitrate", "samplerate"};

OSStatus StatusOfSqlite(int code) {
  switch (code & 0xFF) {
    case SQLITE_OK: case SQLITE_DONE: case SQLITE_ROW: return noErr;
    case SQLITE_BUSY: case SQLITE_LOCKED: return kLibraryLockedErr;
    case SQLITE_READONLY: case SQLITE_PERM: case SQLITE_AUTH: return afpAccessDenied;
    case SQLITE_CANTOPEN: return fnfErr;
    case SQLITE_NOMEM: return memFullErr;
    case SQLITE_FULL: return dskFulErr;
    case SQLITE_CORRUPT: case SQLITE_NOTADB: case SQLITE_SCHEMA: case SQLITE_FORMAT: return kLibraryFormatErr;
    default: return ioErr;
  }
}

// Runs a statement that returns no rows of interest.
int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

CStrawberryLibrary::~CStrawberryLibrary() { Close(); }

QString CStrawberryLibrary::DefaultLibraryPath() {
  return MavXdgDataHome() + QStringLiteral("/strawberry/strawberry/strawberry.db");
}

void CStrawberryLibrary::ResetBackupFlag() { sBackupPending = true; }

QString CStrawberryLibrary::FileUrl(const QString& path) {
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

OSStatus CStrawberryLibrary::Fail(int code) {
  mLastError = mDb ? QString::fromUtf8(sqlite3_errmsg(mDb)) : QString::fromUtf8(sqlite3_errstr(code));
  const OSStatus err = StatusOfSqlite(code);
  return err ? err : ioErr;
}

OSStatus CStrawberryLibrary::Adopt(const QString& path) {
  Close();
  mPath = path;
  mAdoptError = noErr;
  mLastError.clear();
  if (!QFileInfo(path).isFile()) return mAdoptError = fnfErr;
  const QByteArray name = QFile::encodeName(path);
  int rc = sqlite3_open_v2(name.constData(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto fail = [&](int code) {
    mAdoptError = Fail(code);
    sqlite3_close_v2(mDb);
    mDb = nullptr;
    return mAdoptError;
  };
  if (rc != SQLITE_OK) return fail(rc);
  // Another program holding the database gets a moment, then the library is reported locked.
  sqlite3_busy_timeout(mDb, 2000);
  // A damaged database is found before anything is read from it.
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(mDb, "PRAGMA quick_check", -1, &st, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  rc = sqlite3_step(st);
  const bool healthy = rc == SQLITE_ROW && QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) return fail(rc);
  if (!healthy) {
    mLastError = QStringLiteral("the database is damaged");
    return fail(SQLITE_CORRUPT);
  }
  // The table and columns of Strawberry's schema.
  std::set<QByteArray> columns;
  rc = sqlite3_prepare_v2(mDb, "PRAGMA table_info(songs)", -1, &st, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    columns.insert(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return fail(rc);
  for (const char* c : kColumns)
    if (!columns.count(c)) {
      mLastError = QStringLiteral("the database has no table songs with a column %1").arg(QLatin1String(c));
      mAdoptError = kLibraryFormatErr;
      sqlite3_close_v2(mDb);
      mDb = nullptr;
      return mAdoptError;
    }
  rc = sqlite3_prepare_v2(mDb, "SELECT ROWID, url FROM songs", -1, &st, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const char* url = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    mRows.push_back({sqlite3_column_int64(st, 0), url ? QString::fromUtf8(url) : QString()});
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    mRows.clear();
    return fail(rc);
  }
  mBackupError = noErr;
  if (mBackUpOnAdopt && sBackupPending.exchange(false)) {
    mBackupError = BackUp(path);
    // No backup was made: the next library read of this run tries again.
    if (mBackupError) sBackupPending = true;
  }
  return noErr;
}

OSStatus CStrawberryLibrary::BackUp(const QString& path) {
  // SQLite's own copy (consistent even if the database has a journal or write-ahead log), made
  // under a temporary name and given its name only when the copy is complete and on disk.
  const QString dir = QFileInfo(path).absolutePath();
  const QByteArray first = QFile::encodeName(dir + QStringLiteral("/strawberry.db.mavlet-firstbackup"));
  const QByteArray latest = QFile::encodeName(dir + QStringLiteral("/strawberry.db.mavlet-latestbackup"));
  QByteArray tmpl = QFile::encodeName(dir) + "/.mavlet-backup-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return MavStatusOfErrno(errno);
  ::fchmod(fd, 0600);
  int rc = SQLITE_OK;
  sqlite3* copy = nullptr;
  rc = sqlite3_open_v2(tmpl.constData(), &copy, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_backup* b = sqlite3_backup_init(copy, "main", mDb, "main");
    if (!b) {
      rc = sqlite3_errcode(copy);
    } else {
      rc = sqlite3_backup_step(b, -1);
      const int finish = sqlite3_backup_finish(b);
      if (rc == SQLITE_DONE) rc = finish;
    }
  }
  const int closed = sqlite3_close(copy);
  if (rc == SQLITE_OK && closed != SQLITE_OK) rc = closed;
  OSStatus err = rc == SQLITE_OK ? OSStatus(noErr) : StatusOfSqlite(rc);
  if (rc != SQLITE_OK && !err) err = ioErr;
  if (!err && ::fsync(fd) != 0) err = MavStatusOfErrno(errno);
  ::close(fd);
  if (!err) {
    int r = ::renameat2(AT_FDCWD, tmpl.constData(), AT_FDCWD, first.constData(), RENAME_NOREPLACE);
    if (r != 0 && errno == EEXIST) r = ::rename(tmpl.constData(), latest.constData());
    if (r != 0) err = MavStatusOfErrno(errno);
  }
  if (err) {
    ::unlink(tmpl.constData());
    return err;
  }
  const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    if (::fsync(dfd) != 0) err = MavStatusOfErrno(errno);
    ::close(dfd);
  }
  return err;
}

OSStatus CStrawberryLibrary::Close() {
  if (mDb) sqlite3_close_v2(mDb);
  mDb = nullptr;
  mRows.clear();
  mFound.clear();
  mUpdates.clear();
  return noErr;
}

bool CStrawberryLibrary::FindSong(const QByteArray& sourceName) {
  mFound.clear();
  if (!mDb) return false;
  struct stat source {};
  if (::stat(sourceName.constData(), &source) != 0) return false;
  for (std::size_t i = 0; i < mRows.size(); ++i) {
    // Escapes in a url are the bytes of the file's name, whatever their encoding.
    const QByteArray name = MavLocalPathOfFileUrl(mRows[i].url.toUtf8());
    if (name.isEmpty()) continue;  // streams, CDs and services stay as they are
    if (MavSameFile(name, source)) mFound.push_back(i);
  }
  return !mFound.empty();
}

OSStatus CStrawberryLibrary::ReplaceWithSong(const QByteArray& newPath, const MavSongFacts& facts) {
  if (!mDb || mFound.empty()) return paramErr;
  struct stat st {};
  if (::stat(newPath.constData(), &st) != 0) return MavStatusOfErrno(errno);
  const QString url = QString::fromLatin1(MavFileUrl(newPath));
  for (std::size_t i : mFound) {
    mUpdates.push_back({mRows[i].id, mRows[i].url, url, qint64(st.st_size), qint64(st.st_mtime), facts.bitRateKbps, facts.sampleRate});
    mRows[i].url = url;  // later look-ups see the new location
  }
  return noErr;
}

OSStatus CStrawberryLibrary::Write() {
  if (!mDb || mUpdates.empty()) return noErr;
  mLastError.clear();
  int rc = Exec(mDb, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return Fail(rc);
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(mDb,
                          "UPDATE songs SET url = ?1, filetype = ?2, filesize = ?3, mtime = ?4,"
                          " bitrate = CASE WHEN ?5 > 0 THEN ?5 ELSE bitrate END,"
                          " samplerate = CASE WHEN ?6 > 0 THEN ?6 ELSE samplerate END,"
                          " unavailable = 0 WHERE ROWID = ?7 AND url = ?8",
                          -1, &st, nullptr);
  for (const Update& u : mUpdates) {
    if (rc != SQLITE_OK) break;
    const QByteArray url = u.url.toUtf8();
    sqlite3_bind_text(st, 1, url.constData(), int(url.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, kFileTypeMP4);
    sqlite3_bind_int64(st, 3, u.size);
    sqlite3_bind_int64(st, 4, u.mtime);
    sqlite3_bind_int(st, 5, u.bitrate);
    sqlite3_bind_int(st, 6, u.samplerate);
    sqlite3_bind_int64(st, 7, u.id);
    // A row another program changed since it was read (another copy of this one converting the
    // same file) is left as it is: the check of the library on disk then keeps the source.
    const QByteArray oldUrl = u.oldUrl.toUtf8();
    sqlite3_bind_text(st, 8, oldUrl.constData(), int(oldUrl.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    sqlite3_reset(st);
  }
  OSStatus err = noErr;
  if (rc != SQLITE_OK) err = Fail(rc);
  sqlite3_finalize(st);
  if (!err) {
    rc = Exec(mDb, "COMMIT");
    if (rc != SQLITE_OK) err = Fail(rc);
  }
  if (err) {
    // Nothing of the batch stays half written.
    Exec(mDb, "ROLLBACK");
    return err;
  }
  mUpdates.clear();
  return noErr;
}

OSStatus CStrawberryLibrary::FilesOnDisk(std::set<QByteArray>* files) const {
  files->clear();
  if (!mDb) return paramErr;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(mDb, "SELECT url FROM songs", -1, &st, nullptr);
  if (rc != SQLITE_OK) return StatusOfSqlite(rc) ? StatusOfSqlite(rc) : ioErr;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const char* url = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const QByteArray name = url ? MavLocalPathOfFileUrl(QByteArray(url)) : QByteArray();
    if (!name.isEmpty()) files->insert(name);
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? OSStatus(noErr) : (StatusOfSqlite(rc) ? StatusOfSqlite(rc) : ioErr);
}
