// The install routine and its file operations, on POSIX calls: each entry is opened once and
// copied with copy_file_range, and its owner, mode, times and extended attributes are set through
// its descriptor, so a tree of many small files copies about as fast as cp -a.
#include "InstallFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

std::string native(const QString &path) { return QFile::encodeName(path).toStdString(); }
QString display(const std::string &path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString fileNotFound(const std::string &source) {
    return QStringLiteral("Copying item at \"%1\" failed.\nError = File not found").arg(display(source));
}

// Copies the extended attributes of one descriptor onto another. Attributes the destination's
// file system or our rights do not allow outside the user namespace are left out; a file system
// without extended attributes is not an error.
int copyXattrs(int from, int to) {
    char names[16384];
    const ssize_t length = flistxattr(from, names, sizeof names);
    if (length <= 0)
        return (length < 0 && errno != ENOTSUP && errno != ERANGE) ? errno : 0;
    std::vector<char> value(4096);
    for (ssize_t i = 0; i < length; i += ssize_t(std::strlen(names + i)) + 1) {
        const char *name = names + i;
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
            const bool userNamespace = std::strncmp(name, "user.", 5) == 0;
            if (errno == ENOTSUP || (!userNamespace && (errno == EPERM || errno == EACCES)))
                continue;
            return errno;
        }
    }
    return 0;
}

// Mode, times and extended attributes of `st` (the source, open as `from`) onto `to`.
int applyAttributes(int from, int to, const struct stat &st) {
    if (fchmod(to, st.st_mode & 07777) != 0)
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(to, times) != 0)
        return errno;
    return copyXattrs(from, to);
}

int copyBytes(int from, int to, off_t size) {
    off_t left = size;
    while (left > 0) {
        const ssize_t n = copy_file_range(from, nullptr, to, nullptr, size_t(left), 0);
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
    }
    char buffer[65536];
    for (;;) {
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
        }
    }
}

QString attributesFailed(bool folder, const std::string &destination, int status) {
    return (folder ? QStringLiteral("Setting attributes for directory at \"%1\" failed. Error = %2")
                   : QStringLiteral("Setting attributes for file at \"%1\" failed. Error = %2"))
        .arg(display(destination))
        .arg(status);
}

int setLinkAttributes(const std::string &destination, const struct stat &st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// One entry whose lstat is `st`. A folder is created writable by its owner and gets its
// attributes only when `folderAttributesNow` (CopyItem sets them after the folder's contents, so
// that a read-only folder can be filled and its times stay those of the source).
QString copyOne(const std::string &source, const struct stat &st, const std::string &destination,
                const FileOwner &owner, bool folderAttributesNow) {
    if (S_ISDIR(st.st_mode)) {
        if (mkdir(destination.c_str(), 0700) != 0)
            return QStringLiteral("Creating directory at \"%1\" failed.").arg(display(destination));
        if (lchown(destination.c_str(), owner.uid, owner.gid) != 0)
            return attributesFailed(true, destination, errno);
        if (!folderAttributesNow)
            return {};
        const int from = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int to = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int status = (from < 0 || to < 0) ? errno : applyAttributes(from, to, st);
        if (from >= 0)
            close(from);
        if (to >= 0)
            close(to);
        return status ? attributesFailed(true, destination, status) : QString();
    }
    if (S_ISLNK(st.st_mode)) {
        std::string target(size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = readlink(source.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size() || symlink(target.substr(0, size_t(n)).c_str(), destination.c_str()) != 0)
            return QStringLiteral("Copying item from \"%1\" failed.").arg(display(source));
        if (lchown(destination.c_str(), owner.uid, owner.gid) != 0)
            return attributesFailed(false, destination, errno);
        const int status = setLinkAttributes(destination, st);
        return status ? attributesFailed(false, destination, status) : QString();
    }
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Copying item from \"%1\" failed. It is not a file, a folder or a symbolic link.")
            .arg(display(source));
    const int from = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return QStringLiteral("Copying item from \"%1\" failed.").arg(display(source));
    const int to = open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0 || copyBytes(from, to, st.st_size) != 0) {
        close(from);
        if (to >= 0)
            close(to);
        return QStringLiteral("Copying item from \"%1\" failed.").arg(display(source));
    }
    int status = fchown(to, owner.uid, owner.gid) == 0 ? 0 : errno;
    if (!status)
        status = applyAttributes(from, to, st);
    close(from);
    if (close(to) != 0 && !status)
        status = errno;
    return status ? attributesFailed(false, destination, status) : QString();
}

// Copies the contents of the folder `source` into the existing folder `destination`, then gives
// the folder the source's attributes.
QString copyTree(const std::string &source, const struct stat &st, const std::string &destination,
                 const FileOwner &owner, const CopyProgress &progress) {
    DIR *dir = opendir(source.c_str());
    if (!dir)
        return QStringLiteral("Copying item from \"%1\" failed.").arg(display(source));
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string &name : names) {
        const std::string from = source + '/' + name;
        const std::string to = destination + '/' + name;
        struct stat child;
        if (lstat(from.c_str(), &child) != 0)
            return fileNotFound(from);
        if (progress)
            progress(display(to));
        QString error = copyOne(from, child, to, owner, false);
        if (error.isEmpty() && S_ISDIR(child.st_mode))
            error = copyTree(from, child, to, owner, progress);
        if (!error.isEmpty())
            return error;
    }
    const int from = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int to = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int status = (from < 0 || to < 0) ? errno : applyAttributes(from, to, st);
    if (from >= 0)
        close(from);
    if (to >= 0)
        close(to);
    return status ? attributesFailed(true, destination, status) : QString();
}

// Removes whatever is at `path`, a folder with everything in it; symbolic links are removed,
// never followed. True when nothing is left there.
bool removeEntry(int parent, const char *name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(parent, name, 0) == 0;
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    bool ok = true;
    for (const std::string &child : names)
        ok = removeEntry(fd, child.c_str()) && ok;
    closedir(dir);
    return ok && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool removeItemAtPath(const QString &path) {
    return removeEntry(AT_FDCWD, native(path).c_str());
}

FileOwner FileOwner::processOwner() { return {getuid(), getgid()}; }

FileOwner FileOwner::forRequest(const InstallRequest &request) {
    if (geteuid() == 0)
        return {request.userID, request.groupID};
    return processOwner();
}

QString installFile(const InstallRequest &request, const CopyProgress &progress) {
    const FileOwner owner = FileOwner::forRequest(request);
    const QString folder = QDir::cleanPath(request.installTo);
    // Create every missing folder of the destination, from the root down.
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString partial;
    for (const QString &part : parts) {
        partial += QLatin1Char('/') + part;
        const std::string p = native(partial);
        struct stat st;
        if (lstat(p.c_str(), &st) == 0)
            continue;
        if (mkdir(p.c_str(), 0777) != 0 || lchown(p.c_str(), owner.uid, owner.gid) != 0)
            return QStringLiteral("Could not create directory %1\".").arg(partial);
    }
    const QString target = QDir::cleanPath(folder + QLatin1Char('/') + request.itemName());
    if (!removeItemAtPath(target))
        return QStringLiteral("Could not replace %1\".").arg(target);
    return CopyItem(request.filePath, target, owner, progress);
}

QString CopyItem(const QString &source, const QString &destination, const FileOwner &owner,
                 const CopyProgress &progress) {
    const std::string from = native(source);
    const std::string to = native(destination);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return fileNotFound(from);
    if (progress)
        progress(destination);
    QString error = copyOne(from, st, to, owner, false);
    if (error.isEmpty() && S_ISDIR(st.st_mode))
        error = copyTree(from, st, to, owner, progress);
    return error;
}

QString CopyOneItem(const QString &source, const QString &destination, const FileOwner &owner) {
    const std::string from = native(source);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return fileNotFound(from);
    return copyOne(from, st, native(destination), owner, true);
}

int setCatInfo(const QString &source, const QString &destination) {
    const std::string from = native(source);
    const std::string to = native(destination);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return setLinkAttributes(to, st);
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
    const int fromFd = open(from.c_str(), flags);
    const int toFd = open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int status = (fromFd < 0 || toFd < 0) ? errno : applyAttributes(fromFd, toFd, st);
    if (fromFd >= 0)
        close(fromFd);
    if (toFd >= 0)
        close(toFd);
    return status;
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
