#include "InstallJournal.h"

#include "FolderWalk.h"
#include "PathBytes.h"
#include "ToolRequest.h"

#include <QDir>
#include <QFile>

#include <mutex>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines of tab-separated fields; paths percent-encoded, so no tab or line feed is ever literal.
//   D <destination>
//   I <item>
//   O <kind> <device> <inode> <size> <modified> <path>
QByteArray encode(const QString &path) { return pathToBytes(path).toPercentEncoding(); }
QString decode(const QByteArray &field) { return pathFromBytes(QByteArray::fromPercentEncoding(field)); }

// The journal folder, made when missing, owned by us and writable by us alone. The folder itself
// is never reached through a link, and one that is not ours is never changed.
UniqueFd openJournalFolder(const QString &folder, QString *error) {
    const QString clean = QDir::cleanPath(folder);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QByteArray name = QFile::encodeName(clean.mid(slash + 1));
    if (slash < 0 || name.isEmpty() || name == "..") {
        *error = QStringLiteral("The journal folder %1 is not a folder's path").arg(folder);
        return {};
    }
    WalkRules rules;
    rules.guardLinks = geteuid() == 0;
    rules.create = true;
    OpenedFolder parent = openFolder(QFile::encodeName(slash == 0 ? QStringLiteral("/") : clean.left(slash)).toStdString(), rules);
    if (!parent.error.isEmpty()) {
        *error = parent.error;
        return {};
    }
    const bool made = mkdirat(parent.fd.get(), name.constData(), 0700) == 0;
    UniqueFd fd(openat(parent.fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || st.st_uid != geteuid()) {
        *error = QStringLiteral("The journal folder %1 is a link or belongs to someone else").arg(folder);
        return {};
    }
    if ((st.st_mode & 077) != 0 && (!made || fchmod(fd.get(), 0700) != 0)) {
        *error = QStringLiteral("The journal folder %1 is open to others").arg(folder);
        return {};
    }
    return fd;
}

// Whether `folder` can hold our journals as it is: missing (it is then made private), or our own
// folder, 0700, not a link.
bool usableJournalFolder(const QString &folder) {
    UniqueFd fd(open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.valid()) {
        struct stat lst;
        return errno == ENOENT && lstat(QFile::encodeName(folder).constData(), &lst) != 0;
    }
    return fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

// Journals of runs that never installed their uninstaller are dropped after a week at the latest.
void pruneOldJournals(int folder) {
    const time_t cutoff = time(nullptr) - 7 * 24 * 3600;
    int error = 0;
    for (const std::string &name : folderEntries(folder, &error)) {
        struct stat st;
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0 &&
            fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_mtime < cutoff)
            unlinkat(folder, name.c_str(), 0);
    }
}

// The journal's first line names the run's installer: "P <pid> <started> <pid namespace>". A
// journal without one
// was made by a tool that does not name it: it waits for the weekly sweep.
std::optional<RunProcess> journalRunProcess(int file) {
    char head[96];
    ssize_t n;
    do
        n = pread(file, head, sizeof head - 1, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return std::nullopt;
    head[n] = '\0';
    unsigned long long pid = 0, started = 0, space = 0;
    int used = 0;
    if (std::sscanf(head, "P\t%llu\t%llu\t%llu\n%n", &pid, &started, &space, &used) != 3 || used == 0 || pid == 0 ||
        pid > 0x7fffffffULL)
        return std::nullopt;
    return RunProcess{pid_t(pid), started, space};
}

// Removes `user`'s journals (other than `keep`) whose run's installer is gone: nothing appends
// to them any more and no uninstaller will take them into its record, since a run's record is
// written only from its own journal, by its own installer. Only regular files of ours with a
// journal's name go, never through a link; another user's journals are left to their own runs.
void sweepAbandonedJournals(int folder, uid_t user, const std::string &keep) {
    const std::string prefix = std::to_string(user) + '-';
    int error = 0;
    for (const std::string &name : folderEntries(folder, &error)) {
        if (name == keep || name.size() <= prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 8, 8, ".journal") != 0 ||
            !InstallRequest::validRunID(QString::fromLatin1(name.substr(prefix.size(), name.size() - prefix.size() - 8))))
            continue;
        UniqueFd file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st, now;
        if (!file.valid() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        const std::optional<RunProcess> holder = journalRunProcess(file.get());
        if (!holder || holder->alive())
            continue;
        // Still the file that was read.
        if (fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            unlinkat(folder, name.c_str(), 0);
    }
}

// Where the journal's whole lines end: just after its last line feed (0 without one), or -1 with
// errno when it cannot be read.
off_t wholeLinesEnd(int fd, off_t size) {
    char buffer[4096];
    for (off_t end = size; end > 0;) {
        const off_t from = end > off_t(sizeof buffer) ? end - off_t(sizeof buffer) : 0;
        const ssize_t n = pread(fd, buffer, size_t(end - from), from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(end - from)) {
            if (n >= 0)
                errno = EIO;
            return -1;
        }
        for (ssize_t i = n - 1; i >= 0; --i) {
            if (buffer[i] == '\n')
                return from + i + 1;
        }
        end = from;
    }
    return 0;
}

}  // namespace

std::optional<RunProcess> RunProcess::of(pid_t pid) {
    if (pid <= 0) {
        errno = ESRCH;
        return std::nullopt;
    }
    UniqueFd file(open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    QByteArray line(4096, '\0');
    ssize_t n;
    do
        n = read(file.get(), line.data(), size_t(line.size()));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return std::nullopt;
    line.truncate(n);
    // The name in parentheses may hold anything: the fields follow its last ')'. "starttime" is
    // the 22nd field, the 20th after the name.
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : line.mid(close + 2).split(' ');
    bool ok = false;
    const unsigned long long started = fields.size() > 19 ? fields[19].toULongLong(&ok) : 0;
    if (!ok) {
        errno = EINVAL;
        return std::nullopt;
    }
    struct stat ns;
    return RunProcess{pid, started, stat("/proc/self/ns/pid", &ns) == 0 ? static_cast<unsigned long long>(ns.st_ino) : 0};
}

bool RunProcess::alive() const {
    // A pid of another pid namespace (an installer in a sandbox sharing the folder) names
    // nothing here.
    struct stat ns;
    if (pidNamespace == 0 || stat("/proc/self/ns/pid", &ns) != 0 || ns.st_ino != pidNamespace)
        return true;
    const std::optional<RunProcess> now = of(pid);
    // A process that cannot be read is taken as alive: only a journal surely abandoned goes.
    if (!now)
        return errno != ENOENT && errno != ESRCH;
    return now->started == started;
}

InstallJournal::InstallJournal(QString folder, uid_t user, QString runID) : folder_(std::move(folder)) {
    // A folder that is not an absolute path makes every append fail rather than record nothing.
    enabled_ = InstallRequest::validRunID(runID);
    user_ = user;
    fileName_ = QStringLiteral("%1-%2.journal").arg(user).arg(runID);
}

QString InstallJournal::defaultFolder(bool privileged) {
    const char *overridden = std::getenv("SRK_INSTALL_JOURNAL_DIR");
    if (overridden && *overridden && !std::getenv("PKEXEC_UID"))
        return QFile::decodeName(overridden);
    if (privileged)
        return QStringLiteral("/run/srk-installtool");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return QFile::decodeName(runtime) + QStringLiteral("/srk-installer");
    // In the shared /tmp anyone may have made the name first (a link into someone's files, a
    // folder others can write): then this process takes a fresh private folder of its own and
    // keeps it, since all of a plain user's installs run in the installer's own process.
    static std::mutex lock;
    static QString fresh;
    std::lock_guard guard(lock);
    if (!fresh.isEmpty())
        return fresh;
    const QString shared = QStringLiteral("/tmp/srk-installer-%1").arg(getuid());
    if (usableJournalFolder(shared))
        return shared;
    QByteArray pattern = QFile::encodeName(shared) + "-XXXXXX";
    if (mkdtemp(pattern.data()))
        fresh = QFile::decodeName(pattern);
    return fresh.isEmpty() ? QString() : fresh;
}

bool InstallJournal::append(const JournalContents &part, QString *error) const {
    if (!enabled_)
        return true;
    QByteArray text;
    for (const QString &d : part.destinations)
        text += "D\t" + encode(d) + '\n';
    for (const QString &i : part.items)
        text += "I\t" + encode(i) + '\n';
    for (const UninstallRecord::Entry &e : part.entries) {
        text += "O\t" + UninstallRecord::kindName(e.kind).toLatin1() + '\t' + QByteArray::number(e.device) + '\t' +
                QByteArray::number(e.inode) + '\t' + QByteArray::number(e.size) + '\t' + QByteArray::number(e.modified) +
                '\t' + encode(e.path) + '\n';
    }
    UniqueFd folder = openJournalFolder(folder_, error);
    if (!folder.valid())
        return false;
    pruneOldJournals(folder.get());
    if (runProcess_)
        sweepAbandonedJournals(folder.get(), user_, QFile::encodeName(fileName_).toStdString());
    UniqueFd file(openat(folder.get(), QFile::encodeName(fileName_).constData(),
                         O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st;
    if (!file.valid() || fstat(file.get(), &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("The install journal cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A line left cut short by a tool that was killed while appending goes first, so that this
    // append's first line does not run into it.
    const off_t whole = wholeLinesEnd(file.get(), st.st_size);
    if (whole < 0 || (whole != st.st_size && ftruncate(file.get(), whole) != 0)) {
        *error = QStringLiteral("The install journal cannot be repaired: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    st.st_size = whole;
    if (whole == 0 && runProcess_)
        text.prepend("P\t" + QByteArray::number(qlonglong(runProcess_->pid)) + '\t' + QByteArray::number(runProcess_->started) +
                     '\t' + QByteArray::number(runProcess_->pidNamespace) + '\n');
    if (const int e = writeAll(file.get(), text.constData(), size_t(text.size()))) {
        // A half-written line would run into the next append's first line: the journal goes
        // back to the lines it held before.
        if (ftruncate(file.get(), st.st_size) != 0)
            std::fprintf(stderr, "installtool: the install journal keeps a partial line\n");
        *error = QStringLiteral("The install journal cannot be written: %1").arg(QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    return true;
}

bool InstallJournal::read(JournalContents *out, QString *error) const {
    *out = {};
    if (!enabled_)
        return true;
    UniqueFd folder = openJournalFolder(folder_, error);
    if (!folder.valid())
        return false;
    UniqueFd file(openat(folder.get(), QFile::encodeName(fileName_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid())
        return errno == ENOENT;
    struct stat st;
    if (fstat(file.get(), &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode) || st.st_size > 256 * 1024 * 1024) {
        *error = QStringLiteral("The install journal cannot be trusted");
        return false;
    }
    QByteArray data(qsizetype(st.st_size), '\0');
    if (const int e = readAll(file.get(), &data)) {
        // Part of the journal would make a record that leaves installed objects behind.
        *error = QStringLiteral("The install journal cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    // Only whole lines: a line cut short (a write interrupted by a crash) is not taken.
    data.truncate(data.lastIndexOf('\n') + 1);
    for (const QByteArray &line : data.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 2 && f[0] == "D") {
            if (!out->destinations.contains(decode(f[1])))
                out->destinations << decode(f[1]);
        } else if (f.size() == 2 && f[0] == "I") {
            if (!out->items.contains(decode(f[1])))
                out->items << decode(f[1]);
        } else if (f.size() == 7 && f[0] == "O") {
            UninstallRecord::Entry e;
            e.kind = UninstallRecord::kindFromName(QString::fromLatin1(f[1])).value_or(UninstallRecord::Entry::Kind::File);
            e.device = f[2].toULongLong();
            e.inode = f[3].toULongLong();
            e.size = f[4].toLongLong();
            e.modified = f[5].toLongLong();
            e.path = decode(f[6]);
            out->entries.push_back(e);
        }
    }
    return true;
}

bool InstallJournal::remove(QString *error) const {
    if (!enabled_)
        return true;
    QString why;
    UniqueFd folder = openJournalFolder(folder_, &why);
    const QByteArray name = QFile::encodeName(fileName_);
    struct stat st;
    if (folder.valid()) {
        if (fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return true;
            why = QString::fromLocal8Bit(std::strerror(errno));
        } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            why = QStringLiteral("it is not a journal file of this user's");
        } else if (unlinkat(folder.get(), name.constData(), 0) == 0 || errno == ENOENT) {
            return true;
        } else {
            why = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (error)
        *error = QStringLiteral("The install journal %1 cannot be removed: %2").arg(folder_ + QLatin1Char('/') + fileName_, why);
    return false;
}
