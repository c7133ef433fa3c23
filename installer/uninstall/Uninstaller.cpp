#include "Uninstaller.h"

#include "FolderWalk.h"
#include "InstallFile.h"
#include "PathBytes.h"
#include "UninstallRecord.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string native(const QString &path) { return pathToBytes(path).toStdString(); }

// The program inside every uninstaller folder.
const char kProgramName[] = "uninstall";

// An absolute path written plainly: no ".", "..", empty or trailing components.
bool plainAbsolute(const QString &path) {
    if (!path.startsWith(QLatin1Char('/')) || path == QLatin1String("/") || QDir::cleanPath(path) != path)
        return false;
    for (const QString &part : path.mid(1).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool below(const QString &path, const QStringList &folders) {
    for (const QString &f : folders) {
        if (path == f || path.startsWith(f + QLatin1Char('/')))
            return true;
    }
    return false;
}

mode_t kindBits(UninstallRecord::Entry::Kind kind) {
    switch (kind) {
    case UninstallRecord::Entry::Kind::Folder:
        return S_IFDIR;
    case UninstallRecord::Entry::Kind::Link:
        return S_IFLNK;
    case UninstallRecord::Entry::Kind::File:
        break;
    }
    return S_IFREG;
}

bool sameObject(const UninstallRecord::Entry &e, const struct stat &st) {
    if ((st.st_mode & S_IFMT) != kindBits(e.kind) || quint64(st.st_dev) != e.device || quint64(st.st_ino) != e.inode)
        return false;
    if (e.kind == UninstallRecord::Entry::Kind::File)
        return qint64(st.st_size) == e.size && qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == e.modified;
    if (e.kind == UninstallRecord::Entry::Kind::Link)
        return qint64(st.st_size) == e.size;
    return true;
}

using Identity = std::pair<dev_t, ino_t>;

// Whether the open folder `fd` holds nothing but entries in `going`.
bool emptyOnceGone(int fd, const std::set<Identity> &going) {
    int error = 0;
    for (const std::string &name : folderEntries(fd, &error)) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !going.count({st.st_dev, st.st_ino}))
            return false;
    }
    return error == 0;
}

}  // namespace

UninstallOutcome uninstallFrom(const QString &uninstallerFolder, bool dryRun) {
    UninstallOutcome outcome;
    const QString folder = QDir::cleanPath(uninstallerFolder);
    const bool asRoot = geteuid() == 0;
    WalkRules walk;
    walk.guardLinks = asRoot;

    // The record, opened through descriptors from the uninstaller folder.
    OpenedFolder self = openFolder(native(folder), walk);
    if (!self.error.isEmpty()) {
        outcome.error = QStringLiteral("Cannot open the uninstaller at %1: %2").arg(folder, self.error);
        return outcome;
    }
    UniqueFd resources(openat(self.fd.get(), "Resources", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd file(resources.valid() ? openat(resources.get(), "UninstallLog.plist", O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    struct stat selfSt, resourcesSt, fileSt;
    if (!file.valid() || fstat(self.fd.get(), &selfSt) != 0 || fstat(resources.get(), &resourcesSt) != 0 ||
        fstat(file.get(), &fileSt) != 0 || !S_ISREG(fileSt.st_mode)) {
        outcome.error = QStringLiteral("Cannot read %1: %2").arg(UninstallRecord::pathIn(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return outcome;
    }
    if (fileSt.st_size > 64 * 1024 * 1024) {
        outcome.error = QStringLiteral("The uninstaller record %1 is too large").arg(UninstallRecord::pathIn(folder));
        return outcome;
    }
    QByteArray data(qsizetype(fileSt.st_size), '\0');
    if (const int e = readAll(file.get(), &data)) {
        outcome.error = QStringLiteral("Cannot read %1: %2").arg(UninstallRecord::pathIn(folder), QString::fromLocal8Bit(std::strerror(e)));
        return outcome;
    }
    QString error;
    const auto record = UninstallRecord::fromData(data, &error);
    if (!record) {
        outcome.error = error;
        return outcome;
    }

    // Trust: a record made with rights, or read by root, must be root's, in folders only root
    // may change (every one up to "/"), beside a program only root may change: that program is
    // what an administrator runs. Its paths must lie in the folders the run installed into.
    if (record->requiresAuthentication || asRoot) {
        const QString why = record->requiresAuthentication ? QStringLiteral("it was made with administrator rights")
                                                           : QStringLiteral("uninstall runs with administrator rights");
        auto refuse = [&](const QString &what) {
            outcome.error = QStringLiteral("The uninstaller record %1 cannot be trusted: %2 but %3; nothing was removed.")
                                .arg(UninstallRecord::pathIn(folder), why, what);
            return outcome;
        };
        if (!(onlyRootMayWrite(file.get(), fileSt) && onlyRootMayWrite(resources.get(), resourcesSt) &&
              onlyRootMayWrite(self.fd.get(), selfSt)))
            return refuse(QStringLiteral("it does not belong to root alone"));
        UniqueFd program(openat(self.fd.get(), kProgramName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat programSt;
        if (!program.valid() || fstat(program.get(), &programSt) != 0 || !S_ISREG(programSt.st_mode) ||
            !onlyRootMayWrite(program.get(), programSt))
            return refuse(QStringLiteral("its program %1/%2 is missing or not root's alone").arg(folder, QLatin1String(kProgramName)));
        if (const QString above = onlyRootMayChangeFolders(self.fd.get()); !above.isEmpty())
            return refuse(above);
    }
    for (const QString &d : record->destinations) {
        if (!plainAbsolute(d)) {
            outcome.error = QStringLiteral("The uninstaller record cannot be trusted: the destination \"%1\" is not a plain absolute path; nothing was removed.").arg(d);
            return outcome;
        }
    }
    for (const UninstallRecord::Entry &e : record->entries) {
        if (!plainAbsolute(e.path) || !below(e.path, record->destinations)) {
            outcome.error = QStringLiteral("The uninstaller record cannot be trusted: \"%1\" lies outside the folders installed into; nothing was removed.").arg(e.path);
            return outcome;
        }
    }
    if (record->entries.empty() && !record->fileList.isEmpty()) {
        outcome.error = QStringLiteral("The uninstaller record lists no installed objects with what identifies them; nothing was removed.");
        return outcome;
    }

    // A dry run without rights cannot look into root's private folders: it says so for what it
    // cannot see, rather than guess (the real run asks for the rights).
    const auto notAllowed = [&](int code) { return dryRun && !asRoot && (code == EACCES || code == EPERM); };
    // Children were recorded after their folders: going backwards empties folders first.
    std::set<Identity> going;
    // Folders the run made that hold nothing but this uninstaller (and what goes) are removed
    // once it has removed itself, deepest first.
    std::set<Identity> withSelf{{selfSt.st_dev, selfSt.st_ino}};
    std::vector<const UninstallRecord::Entry *> afterSelf;
    for (auto it = record->entries.rbegin(); it != record->entries.rend(); ++it) {
        const UninstallRecord::Entry &e = *it;
        const qsizetype slash = e.path.lastIndexOf(QLatin1Char('/'));
        const QString parentPath = slash == 0 ? QStringLiteral("/") : e.path.left(slash);
        const std::string name = native(e.path.mid(slash + 1));
        OpenedFolder parent = openFolder(native(parentPath), walk);
        if (!parent.error.isEmpty()) {
            if (parent.errorNumber == ENOENT)
                outcome.missing << e.path;
            else if (notAllowed(parent.errorNumber))
                outcome.unseen << e.path;
            else
                outcome.kept << QStringLiteral("%1 (%2)").arg(e.path, parent.error);
            continue;
        }
        struct stat st;
        if (fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                outcome.missing << e.path;
            else if (notAllowed(errno))
                outcome.unseen << e.path;
            else
                outcome.failed << QStringLiteral("%1 (%2)").arg(e.path, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        if (!sameObject(e, st)) {
            outcome.kept << QStringLiteral("%1 (changed since it was installed)").arg(e.path);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd fd(openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.valid() && notAllowed(errno)) {
                outcome.unseen << e.path;
                continue;
            }
            if (!fd.valid() || !emptyOnceGone(fd.get(), going)) {
                withSelf.insert(going.begin(), going.end());
                if (fd.valid() && emptyOnceGone(fd.get(), withSelf)) {
                    afterSelf.push_back(&e);
                    withSelf.insert({st.st_dev, st.st_ino});
                } else {
                    outcome.kept << QStringLiteral("%1 (not empty)").arg(e.path);
                }
                continue;
            }
            if (!dryRun && unlinkat(parent.fd.get(), name.c_str(), AT_REMOVEDIR) != 0) {
                if (errno == ENOTEMPTY || errno == EEXIST)
                    outcome.kept << QStringLiteral("%1 (not empty)").arg(e.path);
                else
                    outcome.failed << QStringLiteral("%1 (%2)").arg(e.path, QString::fromLocal8Bit(std::strerror(errno)));
                continue;
            }
        } else if (!dryRun && unlinkat(parent.fd.get(), name.c_str(), 0) != 0) {
            outcome.failed << QStringLiteral("%1 (%2)").arg(e.path, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        going.insert({st.st_dev, st.st_ino});
        outcome.removed << e.path;
    }
    if (!dryRun && outcome.failed.isEmpty())
        outcome.removedSelf = removeItemAtPath(folder);
    for (const UninstallRecord::Entry *e : afterSelf) {
        const qsizetype slash = e->path.lastIndexOf(QLatin1Char('/'));
        const std::string name = native(e->path.mid(slash + 1));
        OpenedFolder parent = openFolder(native(slash == 0 ? QStringLiteral("/") : e->path.left(slash)), walk);
        struct stat st;
        if (dryRun) {
            outcome.removed << e->path;
        } else if (outcome.removedSelf && parent.error.isEmpty() &&
                   fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameObject(*e, st) &&
                   unlinkat(parent.fd.get(), name.c_str(), AT_REMOVEDIR) == 0) {
            outcome.removed << e->path;
        } else {
            outcome.kept << QStringLiteral("%1 (not empty)").arg(e->path);
        }
    }
    return outcome;
}
