// The install routine and its file operations, on POSIX calls relative to open folders: each
// entry is opened once and copied with copy_file_range, and its owner, mode, times and extended
// attributes are set through its descriptor, so a tree of many small files copies about as fast
// as cp -a.
#include "InstallFile.h"

#include "InstallJournal.h"
#include "PathBytes.h"
#include "UninstallRecord.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<qint64> bytesCopied{0};  // by every copy of this process, for progress

std::string native(const QString &path) { return pathToBytes(path).toStdString(); }
// A path as data (recorded, compared, turned back into the same bytes).
QString pathOf(const std::string &path) { return pathFromBytes(QByteArray::fromStdString(path)); }
// A path in a message: one line, whatever its bytes.
QString display(const std::string &path) { return printablePath(pathOf(path)); }
QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString fileNotFound(const std::string &source) {
    return QStringLiteral("Copying item at \"%1\" failed.\nError = File not found").arg(display(source));
}
QString copyFailed(const std::string &source, int error) {
    return QStringLiteral("Copying item from \"%1\" failed.\nError = %2").arg(display(source), reason(error));
}
QString folderFailed(const std::string &destination, int error) {
    return QStringLiteral("Creating directory at \"%1\" failed.\nError = %2").arg(display(destination), reason(error));
}
QString attributesFailed(bool folder, const std::string &destination, int status) {
    return (folder ? QStringLiteral("Setting attributes for directory at \"%1\" failed. Error = %2")
                   : QStringLiteral("Setting attributes for file at \"%1\" failed. Error = %2"))
        .arg(display(destination))
        .arg(status);
}
QString recordFailed(const QString &why) { return QStringLiteral("Error writing uninstaller log: %1").arg(why); }
QString stopped() { return QStringLiteral("The installation was stopped."); }

// While alive, file access is checked as the invoking user's: a privileged install reads only
// what that user could read, whatever links the item or its folders hold.
class SourceRights {
public:
    explicit SourceRights(const InstallContext &ctx) : active_(ctx.privileged && ctx.invoking.uid != 0) {
        if (active_) {
            setfsgid(ctx.invoking.gid);
            setfsuid(ctx.invoking.uid);
        }
    }
    ~SourceRights() {
        if (active_) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    SourceRights(const SourceRights &) = delete;
    SourceRights &operator=(const SourceRights &) = delete;

private:
    bool active_;
};

// What a copy made with rights may not take from its source: an ACL can grant anyone write access
// whatever the mode says (so root's copies get none), and the security namespace gives rights to
// whoever runs the file (a file capability is as strong as a set-uid bit, a label decides what a
// program may do) that a plain user could never set on their own files (so no copy gets it).
struct XattrFilter {
    bool acls = false;      // leave out system.posix_acl_access and system.posix_acl_default
    bool security = false;  // leave out security.*
    bool skips(const char *name) const {
        if (acls && (std::strcmp(name, "system.posix_acl_access") == 0 || std::strcmp(name, "system.posix_acl_default") == 0))
            return true;
        return security && std::strncmp(name, "security.", 9) == 0;
    }
};

int copyXattrs(int from, int to, const XattrFilter &filter) {
    // The list is as long as the file's names need (asked again if they grew meanwhile).
    std::vector<char> names;
    ssize_t length;
    do {
        length = flistxattr(from, nullptr, 0);
        if (length <= 0)
            return (length < 0 && errno != ENOTSUP) ? errno : 0;
        names.resize(size_t(length));
        length = flistxattr(from, names.data(), names.size());
    } while (length < 0 && errno == ERANGE);
    if (length < 0)
        return errno == ENOTSUP ? 0 : errno;
    std::vector<char> value(4096);
    for (ssize_t i = 0; i < length; i += ssize_t(std::strlen(names.data() + i)) + 1) {
        const char *name = names.data() + i;
        if (filter.skips(name))
            continue;
        ssize_t size = fgetxattr(from, name, value.data(), value.size());
        if (size < 0 && errno == ERANGE) {
            const ssize_t need = fgetxattr(from, name, nullptr, 0);
            if (need < 0)
                return errno;
            value.resize(size_t(need) + 1);
            size = fgetxattr(from, name, value.data(), value.size());
        }
        if (size < 0)
            return errno;
        if (fsetxattr(to, name, value.data(), size_t(size), 0) != 0) {
            // Attributes outside the user namespace that the destination or our rights do not
            // allow are left out; a file system without extended attributes is not an error.
            const bool userNamespace = std::strncmp(name, "user.", 5) == 0;
            if (errno == ENOTSUP || (!userNamespace && (errno == EPERM || errno == EACCES)))
                continue;
            return errno;
        }
    }
    return 0;
}

// Drops the ACLs a copy may have taken from the folder it was made in (its default ACL).
int removeAcls(int fd) {
    for (const char *name : {"system.posix_acl_access", "system.posix_acl_default"}) {
        if (fremovexattr(fd, name) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP)
            return errno;
    }
    return 0;
}

// With `rootsOwn` the copy belongs to root: it gets no ACL, whatever the source or the
// destination folder had, and only the mode decides who may do what with it. With `privileged`
// it gets no security attribute.
int applyAttributes(int from, int to, const struct stat &st, mode_t modeBits = 07777, bool rootsOwn = false,
                    bool privileged = false) {
    const XattrFilter filter{rootsOwn, privileged};
    if (rootsOwn) {
        // The mode goes last: removing an ACL leaves its mask in the group bits.
        if (const int error = copyXattrs(from, to, filter))
            return error;
        if (const int error = removeAcls(to))
            return error;
    }
    if (fchmod(to, st.st_mode & modeBits) != 0)
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(to, times) != 0)
        return errno;
    return rootsOwn ? 0 : copyXattrs(from, to, filter);
}

// Copies the bytes in chunks, so that a stop (`stop`, or installtool's signal) is seen within one
// chunk even in a file of many gigabytes. EINTR when stopped.
int copyBytes(int from, int to, off_t size, const std::atomic<bool> *stop) {
    auto stopping = [stop] {
        return stopRequested.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed));
    };
    constexpr off_t kChunk = 8 << 20;
    off_t left = size;
    while (left > 0) {
        if (stopping())
            return EINTR;
        const ssize_t n = copy_file_range(from, nullptr, to, nullptr, size_t(std::min(left, kChunk)), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
                break;  // fall back to reading and writing
            return errno;
        }
        if (n == 0)
            break;  // the file got shorter; the read loop below finds its end
        left -= n;
        bytesCopied.fetch_add(n, std::memory_order_relaxed);
    }
    char buffer[65536];
    for (;;) {
        if (stopping())
            return EINTR;
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
            bytesCopied.fetch_add(w, std::memory_order_relaxed);
        }
    }
}

UninstallRecord::Entry entryFor(const std::string &relative, const struct stat &st) {
    UninstallRecord::Entry e;
    e.path = pathOf(relative);
    e.kind = S_ISDIR(st.st_mode) ? UninstallRecord::Entry::Kind::Folder
             : S_ISLNK(st.st_mode) ? UninstallRecord::Entry::Kind::Link
                                   : UninstallRecord::Entry::Kind::File;
    e.device = quint64(st.st_dev);
    e.inode = quint64(st.st_ino);
    e.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    e.modified = S_ISREG(st.st_mode) ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
    return e;
}

// One copy of an item tree from open source folders into open destination folders.
class TreeCopy {
public:
    TreeCopy(const InstallContext &ctx, FileOwner owner, const CopyProgress &progress, bool recurse)
        : ctx_(ctx), owner_(owner), progress_(progress), recurse_(recurse),
          chown_(owner.uid != geteuid() || owner.gid != getegid()) {}

    // The permission bits copies may keep of their sources' (all by default).
    mode_t modeBits = 07777;
    // Copies that root owns lose their set-id bits and write access for group and others (one
    // note per copy that had them), unless the package asked to keep them.
    bool keepSpecialModes = false;
    std::vector<QString> notes;

    // What was created, with paths relative to the copied item ("" is the item itself).
    std::vector<UninstallRecord::Entry> created;

    // Copies the entry `name` of the source folder `srcDir` (whose lstat is `st`) to the new
    // entry `dstName` of `dstDir`. `srcPath`/`dstPath` name them in messages and progress.
    QString copy(int srcDir, const std::string &name, const struct stat &st, int dstDir, const std::string &dstName,
                 const std::string &srcPath, const std::string &dstPath, const std::string &relative) {
        if (stopRequested.load(std::memory_order_relaxed) || (ctx_.stop && ctx_.stop->load(std::memory_order_relaxed)))
            return stopped();
        if (progress_)
            progress_(display(dstPath));
        if (S_ISDIR(st.st_mode))
            return copyFolder(srcDir, name, st, dstDir, dstName, srcPath, dstPath, relative);
        if (S_ISLNK(st.st_mode))
            return copyLink(srcDir, name, st, dstDir, dstName, srcPath, dstPath, relative);
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("Copying item from \"%1\" failed. It is not a file, a folder or a symbolic link.")
                .arg(display(srcPath));
        return copyFile(srcDir, name, st, dstDir, dstName, srcPath, dstPath, relative);
    }

private:
    QString copyFolder(int srcDir, const std::string &name, const struct stat &st, int dstDir, const std::string &dstName,
                       const std::string &srcPath, const std::string &dstPath, const std::string &relative) {
        UniqueFd from;
        {
            SourceRights rights(ctx_);
            from = UniqueFd(openat(srcDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!from.valid())
            return copyFailed(srcPath, errno);
        // Made private until its contents and attributes are in place.
        if (mkdirat(dstDir, dstName.c_str(), 0700) != 0)
            return folderFailed(dstPath, errno);
        UniqueFd to(openat(dstDir, dstName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat made;
        if (!to.valid() || fstat(to.get(), &made) != 0 || made.st_uid != geteuid())
            return folderFailed(dstPath, to.valid() ? EPERM : errno);
        const size_t index = created.size();
        created.push_back(entryFor(relative, made));
        if (recurse_) {
            int error = 0;
            std::vector<std::string> names;
            {
                SourceRights rights(ctx_);
                names = folderEntries(from.get(), &error);
            }
            if (error)
                return copyFailed(srcPath, error);
            for (const std::string &child : names) {
                struct stat cst;
                if (fstatat(from.get(), child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
                    return fileNotFound(srcPath + '/' + child);
                QString e = copy(from.get(), child, cst, to.get(), child, srcPath + '/' + child, dstPath + '/' + child,
                                 relative + '/' + child);
                if (!e.isEmpty())
                    return e;
            }
        }
        int status = chown_ && fchown(to.get(), owner_.uid, owner_.gid) != 0 ? errno : 0;
        if (!status)
            status = applyAttributes(from.get(), to.get(), st, bitsFor(st, dstPath), rootsOwn(), ctx_.privileged);
        if (status)
            return attributesFailed(true, dstPath, status);
        if (fstat(to.get(), &made) == 0)
            created[index] = entryFor(relative, made);
        return {};
    }

    QString copyLink(int srcDir, const std::string &name, const struct stat &st, int dstDir, const std::string &dstName,
                     const std::string &srcPath, const std::string &dstPath, const std::string &relative) {
        std::string target(size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n;
        {
            SourceRights rights(ctx_);
            n = readlinkat(srcDir, name.c_str(), target.data(), target.size());
        }
        if (n < 0 || size_t(n) >= target.size())
            return copyFailed(srcPath, n < 0 ? errno : ENAMETOOLONG);
        target.resize(size_t(n));
        if (symlinkat(target.c_str(), dstDir, dstName.c_str()) != 0)
            return copyFailed(srcPath, errno);
        if (chown_ && fchownat(dstDir, dstName.c_str(), owner_.uid, owner_.gid, AT_SYMLINK_NOFOLLOW) != 0)
            return attributesFailed(false, dstPath, errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (utimensat(dstDir, dstName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return attributesFailed(false, dstPath, errno);
        struct stat made;
        if (fstatat(dstDir, dstName.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0)
            created.push_back(entryFor(relative, made));
        return {};
    }

    QString copyFile(int srcDir, const std::string &name, const struct stat &st, int dstDir, const std::string &dstName,
                     const std::string &srcPath, const std::string &dstPath, const std::string &relative) {
        UniqueFd from;
        {
            SourceRights rights(ctx_);
            // Opened without waiting: the entry may have been swapped for a FIFO since it was
            // examined, and opening one for reading blocks until someone writes to it.
            from = UniqueFd(openat(srcDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        }
        if (!from.valid())
            return copyFailed(srcPath, errno);
        // Copied only when it is still the regular file examined, not what took its place.
        struct stat opened;
        if (fstat(from.get(), &opened) != 0)
            return copyFailed(srcPath, errno);
        if (!S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            return copyFailed(srcPath, ESTALE);
        fcntl(from.get(), F_SETFL, fcntl(from.get(), F_GETFL) & ~O_NONBLOCK);
        UniqueFd to(openat(dstDir, dstName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to.valid())
            return copyFailed(srcPath, errno);
        struct stat made;
        if (fstat(to.get(), &made) == 0)
            created.push_back(entryFor(relative, made));
        if (const int error = copyBytes(from.get(), to.get(), st.st_size, ctx_.stop))
            return error == EINTR ? stopped() : copyFailed(srcPath, error);
        int status = chown_ && fchown(to.get(), owner_.uid, owner_.gid) != 0 ? errno : 0;
        if (!status)
            status = applyAttributes(from.get(), to.get(), st, bitsFor(st, dstPath), rootsOwn(), ctx_.privileged);
        if (!status && fstat(to.get(), &made) == 0)
            created.back() = entryFor(relative, made);
        if (close(to.release()) != 0 && !status)
            return copyFailed(srcPath, errno);  // a full disk may show only here
        return status ? attributesFailed(false, dstPath, status) : QString();
    }

    bool rootsOwn() const { return ctx_.privileged && owner_.uid == 0; }

    // The mode bits the copy of `st` keeps.
    mode_t bitsFor(const struct stat &st, const std::string &dstPath) {
        if (!rootsOwn() || keepSpecialModes)
            return modeBits;
        constexpr mode_t special = S_ISUID | S_ISGID | S_IWGRP | S_IWOTH;
        const mode_t dropped = st.st_mode & modeBits & special;
        if (dropped) {
            QStringList what;
            if (dropped & S_ISUID)
                what << QStringLiteral("set-user-ID bit");
            if (dropped & S_ISGID)
                what << QStringLiteral("set-group-ID bit");
            if (dropped & S_IWGRP)
                what << QStringLiteral("group write access");
            if (dropped & S_IWOTH)
                what << QStringLiteral("write access for others");
            notes.push_back(QStringLiteral("\"%1\" belongs to root and lost its %2 (mode %3 instead of %4).")
                                .arg(display(dstPath), what.join(QStringLiteral(", ")))
                                .arg(QString::number(st.st_mode & modeBits & ~special, 8).rightJustified(4, QLatin1Char('0')))
                                .arg(QString::number(st.st_mode & modeBits, 8).rightJustified(4, QLatin1Char('0'))));
        }
        return modeBits & ~special;
    }

    const InstallContext &ctx_;
    FileOwner owner_;
    const CopyProgress &progress_;
    bool recurse_;
    bool chown_;
};

// The parent folder of `path` and its last component.
bool splitLast(const QString &path, QString *parent, std::string *name) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (!clean.startsWith(QLatin1Char('/')) || slash < 0)
        return false;
    *parent = slash == 0 ? QStringLiteral("/") : clean.left(slash);
    *name = native(clean.mid(slash + 1));
    return !name->empty() && *name != "." && *name != "..";
}

std::string uniqueHiddenName(const std::string &name) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".srk-partial-%d-%08x", int(getpid()), QRandomGenerator::system()->generate());
    return '.' + name.substr(0, 180) + suffix;
}

// Removes the partial copies of `name` in `folder` that a run which ended without cleaning up
// (a killed tool, a crash) left under uniqueHiddenName's names; a copy whose process still runs
// stays. What cannot be removed is named through `note`.
void sweepPartialCopies(int folder, const std::string &name, const std::function<void(const QString &)> &note,
                        const QString &folderPath) {
    const std::string prefix = '.' + name.substr(0, 180) + ".srk-partial-";
    int error = 0;
    for (const std::string &entry : folderEntries(folder, &error)) {
        if (entry.compare(0, prefix.size(), prefix) != 0)
            continue;
        char *end = nullptr;
        const long pid = std::strtol(entry.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || !end || *end != '-' || pid == getpid() || kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (!removeEntryAt(folder, entry.c_str()) && note)
            note(QStringLiteral("Warning: the partial copy %1 that an interrupted install left could not be removed.")
                     .arg(printablePath(folderPath + QLatin1Char('/') + pathOf(entry))));
    }
}

// Puts the finished copy `temporary` in place of `name` in `folder`: exchanged with what is
// there (which then holds the old item under the temporary name), or moved in when nothing is.
// Sets *replaced when an old item now sits under the temporary name.
int swapIntoPlace(int folder, const std::string &temporary, const std::string &name, bool *replaced) {
    *replaced = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // The new copy reaches the disk before the old one is given up.
            syncfs(folder);
            if (renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
                *replaced = true;
                return 0;
            }
            if (errno != EINVAL && errno != ENOSYS)
                return errno;
            // No exchange on this file system: move the old aside, the new in, and back on failure.
            const std::string aside = uniqueHiddenName(name);
            if (renameat(folder, name.c_str(), folder, aside.c_str()) != 0)
                return errno;
            if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
                const int error = errno;
                renameat(folder, aside.c_str(), folder, name.c_str());
                return error;
            }
            renameat(folder, aside.c_str(), folder, temporary.c_str());
            *replaced = true;
            return 0;
        }
        if (errno != ENOENT)
            return errno;
        if (renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EINVAL || errno == ENOSYS) {
            if (renameat(folder, temporary.c_str(), folder, name.c_str()) == 0)
                return 0;
            return errno;
        }
        if (errno != EEXIST)
            return errno;
        // Something appeared meanwhile: exchange with it on the next turn.
    }
    return EEXIST;
}

// Writes the uninstaller's record into the copied uninstaller folder `item`.
QString writeRecordInto(int item, const UninstallRecord &record) {
    if (mkdirat(item, "Resources", 0755) != 0 && errno != EEXIST)
        return recordFailed(reason(errno));
    UniqueFd resources(openat(item, "Resources", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!resources.valid())
        return recordFailed(reason(errno));
    unlinkat(resources.get(), "UninstallLog.plist", 0);
    UniqueFd file(openat(resources.get(), "UninstallLog.plist", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid())
        return recordFailed(reason(errno));
    const QByteArray xml = record.toXml();
    if (const int error = writeAll(file.get(), xml.constData(), size_t(xml.size())))
        return recordFailed(reason(error));
    if (fsync(file.get()) != 0 || close(file.release()) != 0)
        return recordFailed(reason(errno));
    return {};
}

// Whether `st` is still the object `e` recorded.
bool stillRecorded(const UninstallRecord::Entry &e, const struct stat &st) {
    using Kind = UninstallRecord::Entry::Kind;
    const mode_t type = e.kind == Kind::Folder ? S_IFDIR : e.kind == Kind::Link ? S_IFLNK : S_IFREG;
    if ((st.st_mode & S_IFMT) != type || quint64(st.st_dev) != e.device || quint64(st.st_ino) != e.inode)
        return false;
    if (e.kind == Kind::File)
        return qint64(st.st_size) == e.size && qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == e.modified;
    return e.kind == Kind::Folder || qint64(st.st_size) == e.size;
}

// A reinstall replaces the earlier uninstaller `name` in `folder`: what the earlier runs made and
// is still theirs (the folders above all, which this run found and did not make) stays in the
// new record, ahead of this run's own objects. With rights only a record root alone could have
// written counts.
void keepEarlierRecord(int folder, const std::string &name, const InstallContext &ctx, UninstallRecord *record) {
    UniqueFd earlier(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd resources(earlier.valid() ? openat(earlier.get(), "Resources", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    UniqueFd file(resources.valid() ? openat(resources.get(), "UninstallLog.plist", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
    struct stat st, rst, est;
    if (!file.valid() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64 * 1024 * 1024)
        return;
    if (ctx.privileged && !(onlyRootMayWrite(file.get(), st) && fstat(resources.get(), &rst) == 0 &&
                            onlyRootMayWrite(resources.get(), rst) && fstat(earlier.get(), &est) == 0 &&
                            onlyRootMayWrite(earlier.get(), est)))
        return;
    QByteArray data(qsizetype(st.st_size), '\0');
    if (readAll(file.get(), &data) != 0)
        return;
    const std::optional<UninstallRecord> old = UninstallRecord::fromData(data);
    if (!old)
        return;
    QSet<QString> taken;
    for (const UninstallRecord::Entry &e : record->entries)
        taken.insert(e.path);
    std::vector<UninstallRecord::Entry> kept;
    WalkRules walk;
    walk.guardLinks = ctx.privileged;
    for (const UninstallRecord::Entry &e : old->entries) {
        const qsizetype slash = e.path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || taken.contains(e.path))
            continue;
        OpenedFolder parent = openFolder(native(slash == 0 ? QStringLiteral("/") : e.path.left(slash)), walk);
        struct stat now;
        if (parent.error.isEmpty() && fstatat(parent.fd.get(), native(e.path.mid(slash + 1)).c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            stillRecorded(e, now)) {
            kept.push_back(e);
            taken.insert(e.path);
        }
    }
    if (kept.empty())
        return;
    kept.insert(kept.end(), record->entries.begin(), record->entries.end());
    record->entries = std::move(kept);
    QStringList destinations = old->destinations;
    for (const QString &d : record->destinations) {
        if (!destinations.contains(d))
            destinations << d;
    }
    record->destinations = destinations;
    for (const QString &item : old->fileList) {
        if (taken.contains(item) && !record->fileList.contains(item))
            record->fileList.prepend(item);
    }
}

QString joined(const QString &folder, const QString &name) {
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

}  // namespace

void requestInstallStop() { stopRequested.store(true); }
void clearInstallStop() { stopRequested.store(false); }

qint64 installBytesCopied() { return bytesCopied.load(std::memory_order_relaxed); }

InstallContext InstallContext::current() {
    InstallContext ctx;
    ctx.privileged = geteuid() == 0;
    uid_t uid = getuid();
    if (const char *pk = std::getenv("PKEXEC_UID"); pk && ctx.privileged) {
        char *end = nullptr;
        const unsigned long v = std::strtoul(pk, &end, 10);
        if (end && *end == '\0' && end != pk && v < 0xFFFFFFFFul)
            uid = uid_t(v);
    }
    ctx.invoking = {uid, getgid()};
    if (const passwd *pw = getpwuid(uid)) {
        ctx.invoking.gid = pw->pw_gid;
        struct stat st;
        if (pw->pw_dir && pw->pw_dir[0] == '/' && std::strcmp(pw->pw_dir, "/") != 0 && stat(pw->pw_dir, &st) == 0 &&
            S_ISDIR(st.st_mode))
            ctx.home = FolderIdentity{st.st_dev, st.st_ino};
    }
    ctx.journalFolder = InstallJournal::defaultFolder(ctx.privileged);
    return ctx;
}

FileOwner InstallContext::ownerFor(bool insideHome) const {
    if (!privileged)
        return {geteuid(), getegid()};
    return insideHome ? invoking : FileOwner{0, 0};
}

QString installFile(const InstallRequest &request, const CopyProgress &progress) {
    return installFile(request, InstallContext::current(), progress);
}

QString installFile(const InstallRequest &request, const InstallContext &ctx, const CopyProgress &progress) {
    QString sourceFolder;
    std::string name;
    if (!splitLast(request.filePath, &sourceFolder, &name))
        return QStringLiteral("The item \"%1\" cannot be installed: it is not a file or folder below the root.").arg(request.filePath);
    const QString requestedFolder = QDir::cleanPath(request.installTo);
    if (!requestedFolder.startsWith(QLatin1Char('/')))
        return QStringLiteral("Invalid install path %1: it is not an absolute path.").arg(printablePath(request.installTo));
    const std::string sourcePath = native(joined(QDir::cleanPath(sourceFolder), pathOf(name)));
    InstallJournal journal(ctx.journalFolder, ctx.invoking.uid, request.runID);
    journal.setRunProcess(ctx.runProcess);

    // The item, read with the invoking user's rights.
    UniqueFd source;
    struct stat st;
    {
        SourceRights rights(ctx);
        source = UniqueFd(open(native(sourceFolder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!source.valid() || fstatat(source.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fileNotFound(sourcePath);
    }

    // The uninstaller made with rights is run as root later: it goes only where nobody but root
    // may change any folder above it (checked again on the folder opened, below).
    auto uninstallerPlace = [&](const QString &why) {
        return QStringLiteral("The uninstaller cannot be installed into %1: it runs with administrator rights, so only root "
                              "may change the folders above it, but %2.")
            .arg(printablePath(requestedFolder), why);
    };
    const bool rootsUninstaller = request.isUninstaller && ctx.privileged;
    if (rootsUninstaller) {
        if (const QString why = onlyRootMayChangePlace(native(requestedFolder)); !why.isEmpty())
            return uninstallerPlace(why);
    }

    WalkRules rules;
    rules.guardLinks = ctx.privileged;
    rules.create = true;
    rules.home = ctx.home;
    rules.ownerForNew = [&ctx](bool insideHome) { return ctx.ownerFor(insideHome); };
    OpenedFolder destination = openFolder(native(requestedFolder), rules);
    // Everything is recorded by the path the walk found, links followed: the destination, the
    // folders it made, the items and what they hold all name the same folders, whichever link
    // (say /lib to usr/lib) the request went through.
    const QString folder = destination.error.isEmpty() ? pathOf(destination.resolved) : requestedFolder;
    if (destination.error.isEmpty() && folder == QLatin1String("/"))
        return QStringLiteral("Invalid install path %1: items are not installed into the root folder itself.")
            .arg(printablePath(request.installTo));
    const QString target = joined(folder, pathOf(name));
    JournalContents made;
    for (size_t i = 0; i < destination.created.size(); ++i)
        made.entries.push_back(entryFor(destination.created[i], destination.createdStats[i]));
    made.destinations << (destination.created.empty() ? folder : pathOf(destination.created.front()));
    auto journalAndReturn = [&](const QString &error) {
        QString journalError;
        if (!request.isUninstaller && !made.entries.empty() && !journal.append(made, &journalError))
            return error.isEmpty() ? journalError : error;
        return error;
    };
    if (!destination.error.isEmpty())
        return journalAndReturn(destination.error);
    if (rootsUninstaller) {
        if (const QString why = onlyRootMayChangeFolders(destination.fd.get()); !why.isEmpty())
            return uninstallerPlace(why);
    }
    if (S_ISDIR(st.st_mode)) {
        struct stat here;
        if (fstat(destination.fd.get(), &here) == 0 && here.st_dev == st.st_dev && here.st_ino == st.st_ino)
            return journalAndReturn(QStringLiteral("The item \"%1\" cannot be installed into itself.").arg(display(sourcePath)));
        // Nor anywhere below itself: walk up from the destination.
        UniqueFd up(openat(destination.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (int depth = 0; up.valid() && depth < 4096; ++depth) {
            struct stat ust;
            if (fstat(up.get(), &ust) != 0)
                break;
            if (ust.st_dev == st.st_dev && ust.st_ino == st.st_ino)
                return journalAndReturn(QStringLiteral("The item \"%1\" cannot be installed into itself.").arg(display(sourcePath)));
            UniqueFd parent(openat(up.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct stat pst;
            if (!parent.valid() || fstat(parent.get(), &pst) != 0 || (pst.st_dev == ust.st_dev && pst.st_ino == ust.st_ino))
                break;
            up = std::move(parent);
        }
    }

    // The uninstaller and its record belong to root when made with rights.
    const FileOwner owner = request.isUninstaller && ctx.privileged ? FileOwner{0, 0} : ctx.ownerFor(destination.insideHome);
    sweepPartialCopies(destination.fd.get(), name, ctx.note, folder);
    const std::string temporary = uniqueHiddenName(name);
    TreeCopy copy(ctx, owner, progress, true);
    // The uninstaller made with rights is run as root later: nobody else may change it, and it
    // needs no set-id bits (it asks for rights itself), whatever modes the package gave it.
    if (request.isUninstaller && ctx.privileged)
        copy.modeBits = 0755;
    copy.keepSpecialModes = request.keepSpecialModes && !request.isUninstaller;
    QString error = copy.copy(source.get(), name, st, destination.fd.get(), temporary, sourcePath, native(target), std::string());
    if (error.isEmpty() && request.isUninstaller) {
        if (!S_ISDIR(st.st_mode)) {
            error = QStringLiteral("Error writing uninstaller log: the uninstaller \"%1\" is not a folder").arg(display(sourcePath));
        } else {
            UninstallRecord record;
            JournalContents run;
            QString journalError;
            if (!journal.read(&run, &journalError)) {
                error = recordFailed(journalError);
            } else {
                record.installerLogPath = request.installerLogPath;
                record.fileList = run.items;
                record.requiresAuthentication = request.runningAsRoot;
                record.uninstallerLaunchParameter = request.uninstallerLaunchParameter;
                record.uninstallerExitParameter = request.uninstallerExitParameter;
                record.destinations = run.destinations;
                record.entries = run.entries;
                keepEarlierRecord(destination.fd.get(), name, ctx, &record);
                UniqueFd item(openat(destination.fd.get(), temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                error = item.valid() ? writeRecordInto(item.get(), record)
                                     : recordFailed(reason(errno));
            }
        }
    }
    if (error.isEmpty()) {
        bool replaced = false;
        if (const int status = swapIntoPlace(destination.fd.get(), temporary, name, &replaced))
            error = QStringLiteral("Could not replace %1\".\nError = %2").arg(target, reason(status));
        else if (replaced && !removeEntryAt(destination.fd.get(), temporary.c_str()))
            copy.notes.push_back(QStringLiteral("Warning: the replaced copy of %1 could not be removed; it stays at %2.")
                                     .arg(printablePath(target), printablePath(joined(folder, pathOf(temporary)))));
    }
    if (!error.isEmpty()) {
        // The partial copy goes; whatever was installed before stays as it was.
        removeEntryAt(destination.fd.get(), temporary.c_str());
        return journalAndReturn(error);
    }
    if (request.isUninstaller) {
        journal.remove();
        return {};
    }
    if (ctx.note) {
        for (const QString &n : copy.notes)
            ctx.note(n);
    }
    made.items << target;
    for (UninstallRecord::Entry e : copy.created) {
        e.path = target + e.path;
        made.entries.push_back(e);
    }
    return journalAndReturn(QString());
}

namespace {
// CopyItem and CopyOneItem: the destination folder is opened without following links someone
// else planted; the source is read with the process's own rights, the caller chose the owner.
QString copyWithOwner(const QString &source, const QString &destination, const FileOwner &owner,
                      const CopyProgress &progress, bool recurse) {
    QString sourceFolder, destinationFolder;
    std::string sourceName, destinationName;
    const std::string from = native(source);
    if (!splitLast(source, &sourceFolder, &sourceName))
        return fileNotFound(from);
    if (!splitLast(destination, &destinationFolder, &destinationName))
        return folderFailed(native(destination), EINVAL);
    InstallContext ctx = InstallContext::current();
    UniqueFd sourceDir(open(native(sourceFolder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!sourceDir.valid() || fstatat(sourceDir.get(), sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fileNotFound(from);
    WalkRules rules;
    rules.guardLinks = ctx.privileged;
    OpenedFolder folder = openFolder(native(destinationFolder), rules);
    if (!folder.error.isEmpty())
        return folder.error;
    ctx.privileged = false;
    TreeCopy copy(ctx, owner, progress, recurse);
    return copy.copy(sourceDir.get(), sourceName, st, folder.fd.get(), destinationName, from, native(destination), {});
}
}  // namespace

QString CopyItem(const QString &source, const QString &destination, const FileOwner &owner, const CopyProgress &progress) {
    return copyWithOwner(source, destination, owner, progress, true);
}

QString CopyOneItem(const QString &source, const QString &destination, const FileOwner &owner) {
    return copyWithOwner(source, destination, owner, {}, false);
}

int setCatInfo(const QString &source, const QString &destination) {
    const std::string from = native(source);
    const std::string to = native(destination);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode)) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    }
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
    UniqueFd fromFd(open(from.c_str(), flags));
    UniqueFd toFd(open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fromFd.valid() || !toFd.valid())
        return errno;
    return applyAttributes(fromFd.get(), toFd.get(), st);
}

bool removeEntryAt(int parent, const char *name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(parent, name, 0) == 0;
    UniqueFd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return false;
    int error = 0;
    const std::vector<std::string> names = folderEntries(fd.get(), &error);
    bool ok = error == 0;
    for (const std::string &child : names)
        ok = removeEntryAt(fd.get(), child.c_str()) && ok;
    return ok && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

bool removeItemAtPath(const QString &path) {
    QString parent;
    std::string name;
    if (!splitLast(path, &parent, &name))
        return false;
    WalkRules rules;
    rules.guardLinks = geteuid() == 0;
    OpenedFolder folder = openFolder(native(parent), rules);
    if (!folder.error.isEmpty())
        return folder.errorNumber == ENOENT;
    return removeEntryAt(folder.fd.get(), name.c_str());
}

namespace {
quint64 sizeBelow(const std::string &path, const struct stat &st) {
    if (S_ISREG(st.st_mode))
        return (quint64(st.st_size) + 4095) / 4096 * 4096;
    if (!S_ISDIR(st.st_mode))
        return 0;
    quint64 total = 0;
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return 0;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string child = path + '/' + entry->d_name;
        struct stat cst;
        if (lstat(child.c_str(), &cst) == 0)
            total += sizeBelow(child, cst);
    }
    closedir(dir);
    return total;
}
}  // namespace

quint64 itemSizeAtPath(const QString &path) {
    const std::string p = native(path);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return 0;
    return sizeBelow(p, st);
}
