#include "CMusicLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>

QString MavXdgDataHome() {
  const QString fromEnv = qEnvironmentVariable("XDG_DATA_HOME");
  if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) return QDir::cleanPath(fromEnv);
  return QDir::homePath() + QStringLiteral("/.local/share");
}

bool MavSameFile(const QByteArray& name, const struct stat& st) {
  struct stat sa {};
  return ::stat(name.constData(), &sa) == 0 && sa.st_dev == st.st_dev && sa.st_ino == st.st_ino;
}

QByteArray MavAbsoluteName(const QByteArray& name) {
  if (name.startsWith('/')) return name;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return name;
  return QByteArray(cwd) + '/' + name;
}

QByteArray MavFileUrl(const QByteArray& name) {
  const QByteArray absolute = MavAbsoluteName(name);
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(absolute);
  if (!utf8.hasError()) return QUrl::fromLocalFile(text).toEncoded(QUrl::FullyEncoded);
  return "file://" + absolute.toPercentEncoding("/");
}

bool MavSameFile(const QString& path, const struct stat& st) {
  struct stat sa {};
  return ::stat(QFile::encodeName(path).constData(), &sa) == 0 && sa.st_dev == st.st_dev && sa.st_ino == st.st_ino;
}

namespace {

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// Whether process pid has ended (gone, or a zombie its parent has not reaped yet).
bool ProcessEnded(uint pid) {
  if (pid == 0) return true;
  if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const int close = line.lastIndexOf(')');
  return close >= 0 && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Flushes a folder's entries (a new name in it) to disk.
OSStatus SyncFolder(const QByteArray& dir) {
  const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return MavStatusOfErrno(errno);
  const int rc = ::fsync(dfd);
  const int e = errno;
  ::close(dfd);
  return rc == 0 ? OSStatus(noErr) : MavStatusOfErrno(e);
}

}  // namespace

bool MavSessionBusKnown() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

OSStatus MavReadLibraryFile(const QString& path, QByteArray* bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return file.error() == QFileDevice::PermissionsError ? afpAccessDenied : fnfErr;
  *bytes = file.readAll();
  return file.error() == QFileDevice::NoError ? OSStatus(noErr) : OSStatus(ioErr);
}

OSStatus MavReplaceFileContents(const QString& path, const QByteArray& bytes) {
  QByteArray target = QFile::encodeName(path);
  char resolved[PATH_MAX];
  if (::realpath(target.constData(), resolved)) target = resolved;
  struct stat st {};
  const bool existed = ::stat(target.constData(), &st) == 0;
  // A file its owner made read-only is not replaced behind its back, even in a writable folder.
  if (existed && ::access(target.constData(), W_OK) != 0) return MavStatusOfErrno(errno);
  if (existed && (st.st_mode & 0222) == 0) return afpAccessDenied;
  const QByteArray dir = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
  QByteArray tmpl = dir + "/.mavlet-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return MavStatusOfErrno(errno);
  OSStatus err = noErr;
  if (!WriteAll(fd, bytes.constData(), std::size_t(bytes.size())) || ::fsync(fd) != 0) err = MavStatusOfErrno(errno);
  if (!err && existed) {
    if (::fchmod(fd, st.st_mode & 07777) != 0) err = MavStatusOfErrno(errno);
    // Keeping the owner needs the right to give files away; our own files already have it.
    if (!err && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
      (void)!::fchown(fd, st.st_uid, st.st_gid);
  } else if (!err) {
    ::fchmod(fd, 0644);
  }
  if (::close(fd) != 0 && !err) err = MavStatusOfErrno(errno);
  if (!err && ::rename(tmpl.constData(), target.constData()) != 0) err = MavStatusOfErrno(errno);
  if (err) {
    ::unlink(tmpl.constData());
    return err;
  }
  const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return noErr;
}

OSStatus MavBackupBeside(const QString& libraryPath, const QString& firstName, const QString& latestName,
                         const QByteArray& bytes) {
  const QString dir = QFileInfo(libraryPath).absolutePath();
  const QByteArray dirName = QFile::encodeName(dir);
  const QByteArray first = QFile::encodeName(dir + QLatin1Char('/') + firstName);
  const QByteArray latest = QFile::encodeName(dir + QLatin1Char('/') + latestName);
  QByteArray tmpl = dirName + "/.mavlet-backup-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return MavStatusOfErrno(errno);
  OSStatus err = noErr;
  if (!WriteAll(fd, bytes.constData(), std::size_t(bytes.size())) || ::fsync(fd) != 0) err = MavStatusOfErrno(errno);
  if (::close(fd) != 0 && !err) err = MavStatusOfErrno(errno);
  if (!err) {
    ::chmod(tmpl.constData(), 0600);  // a copy of the user's library is the user's alone
    // The first backup is made once and kept for good; every later one replaces the latest.
    int rc = ::renameat2(AT_FDCWD, tmpl.constData(), AT_FDCWD, first.constData(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EEXIST) rc = ::rename(tmpl.constData(), latest.constData());
    if (rc != 0) err = MavStatusOfErrno(errno);
  }
  if (err) {
    ::unlink(tmpl.constData());
    return err;
  }
  return SyncFolder(dirName);
}

MavLibraryLock::MavLibraryLock(const QString& path) {
  QByteArray target = QFile::encodeName(path);
  char resolved[PATH_MAX];
  if (::realpath(target.constData(), resolved)) target = resolved;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      mStatus = MavStatusOfErrno(errno);
      return;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      mStatus = MavStatusOfErrno(errno);
      ::close(fd);
      return;
    }
    // The holder before us may have renamed a new library over the one we waited for.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(target.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      mFd = fd;
      return;
    }
    ::close(fd);
  }
  mStatus = kLibraryLockedErr;
}

MavLibraryLock::~MavLibraryLock() {
  if (mFd >= 0) ::close(mFd);  // closing the last descriptor lets the lock go
}

QByteArray MavLocalPathOfFileUrl(const QByteArray& url) {
  if (!url.startsWith("file:") && !url.startsWith("FILE:")) return {};
  QByteArray rest = url.mid(5);
  if (rest.startsWith("//")) {
    rest = rest.mid(2);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0) return {};
    const QByteArray host = rest.left(slash);
    if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return {};
    rest = rest.mid(slash);
  }
  if (!rest.startsWith('/') || rest.contains('?') || rest.contains('#')) return {};
  const QByteArray path = QByteArray::fromPercentEncoding(rest);
  if (path.contains('\0')) return {};
  return path;
}

namespace {

// The data folder a process sees, from its environment; empty when it cannot be read.
QString DataHomeOfProcess(const QByteArray& procDir, bool* readable) {
  QFile env(QFile::decodeName(procDir + "/environ"));
  *readable = env.open(QIODevice::ReadOnly);
  if (!*readable) return {};
  QByteArray xdg, home;
  for (const QByteArray& var : env.readAll().split('\0')) {
    if (var.startsWith("XDG_DATA_HOME=")) xdg = var.mid(14);
    else if (var.startsWith("HOME=")) home = var.mid(5);
  }
  if (!xdg.isEmpty() && xdg.startsWith('/')) return QDir::cleanPath(QFile::decodeName(xdg));
  if (!home.isEmpty()) return QDir::cleanPath(QFile::decodeName(home) + QStringLiteral("/.local/share"));
  return {};
}

}  // namespace

bool MavPlayerProcessRuns(const QStringList& programNames, const QString& dataHome) {
  if (programNames.isEmpty()) return false;
  const QString wanted = QDir::cleanPath(dataHome);
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* d = ::readdir(proc)) {
    const QByteArray pid(d->d_name);
    bool number = !pid.isEmpty();
    for (char c : pid) number = number && c >= '0' && c <= '9';
    if (!number || pid.toLong() == long(::getpid())) continue;
    const QByteArray dir = "/proc/" + pid;
    // The executable's file name (a player started through a wrapper keeps it), else the
    // process name the kernel keeps (15 characters at most).
    char exe[PATH_MAX];
    const ssize_t n = ::readlink((dir + "/exe").constData(), exe, sizeof exe - 1);
    QString program;
    if (n > 0) {
      QByteArray target(exe, n);
      if (target.endsWith(" (deleted)")) target.chop(10);
      program = QFile::decodeName(target.mid(target.lastIndexOf('/') + 1));
    }
    QString comm;
    {
      QFile f(QFile::decodeName(dir + "/comm"));
      if (f.open(QIODevice::ReadOnly)) comm = QString::fromUtf8(f.readAll()).trimmed();
    }
    bool match = false;
    for (const QString& name : programNames)
      match = match || program == name || (!comm.isEmpty() && comm == name.left(15));
    if (!match || ProcessEnded(uint(pid.toUInt()))) continue;
    bool readable = false;
    const QString home = DataHomeOfProcess(dir, &readable);
    struct stat st {};
    if (readable ? home == wanted : (::stat(dir.constData(), &st) == 0 && st.st_uid == ::getuid())) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

OSStatus MavQuitPlayer(const QString& busSuffix, int timeoutMs, const std::atomic<bool>* cancel) {
  if (busSuffix.isEmpty() || !MavSessionBusKnown()) return noErr;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return noErr;
  const QString service = QStringLiteral("org.mpris.MediaPlayer2.") + busSuffix;
  if (!bus.interface()->isServiceRegistered(service)) return noErr;

  const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
  const QString iface = QStringLiteral("org.mpris.MediaPlayer2");
  QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << iface << QStringLiteral("CanQuit");
  const QDBusReply<QDBusVariant> canQuit = bus.call(get, QDBus::Block, 2000);
  if (!canQuit.isValid() || !canQuit.value().variant().toBool()) return kPlayerRunningErr;

  // The process behind the name: a player drops its bus name before it has finished saving.
  const QDBusReply<uint> pid = bus.interface()->servicePid(service);

  // Sent as a call that expects a reply (some players let a call that wants none go unanswered
  // and undone) without waiting for it; then wait for the player to be gone, so that its own save
  // at exit does not race our edit of its library. A player still starting up may not act on the
  // first request: it is asked again every second.
  const QDBusMessage quit = QDBusMessage::createMethodCall(service, path, iface, QStringLiteral("Quit"));
  QDeadlineTimer deadline(timeoutMs);
  QDeadlineTimer again(0);
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  while (bus.interface()->isServiceRegistered(service)) {
    if (deadline.hasExpired() || cancelled()) return kPlayerRunningErr;
    if (again.hasExpired()) {
      bus.asyncCall(quit);
      again.setRemainingTime(1000);
    }
    QThread::msleep(50);
  }
  while (pid.isValid() && !ProcessEnded(pid.value())) {
    if (deadline.hasExpired() || cancelled()) return kPlayerRunningErr;
    QThread::msleep(50);
  }
  return noErr;
}
