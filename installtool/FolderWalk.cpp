#include "FolderWalk.h"

#include "PathBytes.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        close(fd_);
}

FileOwner FileOwner::processOwner() { return {getuid(), getgid()}; }

std::vector<std::string> folderEntries(int fd, int *error) {
    std::vector<std::string> names;
    const int dupFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = dupFd >= 0 ? fdopendir(dupFd) : nullptr;
    if (!dir) {
        *error = errno;
        if (dupFd >= 0)
            close(dupFd);
        return names;
    }
    // The duplicate shares the position of `fd`: a second listing starts from the beginning.
    rewinddir(dir);
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    *error = 0;
    return names;
}

int writeAll(int fd, const char *data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += size_t(n);
    }
    return 0;
}

int readAll(int fd, QByteArray *data) {
    for (qsizetype done = 0; done < data->size();) {
        const ssize_t n = read(fd, data->data() + done, size_t(data->size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0) {
            data->truncate(done);
            break;
        }
        done += n;
    }
    return 0;
}

bool rootMayFollowLink(const struct stat &link, const struct stat &folder) {
    return link.st_uid == 0 && folder.st_uid == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The kernel's protected_symlinks rule: in a sticky folder that everyone may write, a link is
// followed only by its owner or when the folder's owner made it.
bool userMayFollowLink(const struct stat &link, const struct stat &folder) {
    const bool stickyShared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !stickyShared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

namespace {

QString display(const std::string &path) { return printablePath(pathFromBytes(QByteArray::fromStdString(path))); }

std::string joinPath(const std::vector<std::string> &names) {
    if (names.empty())
        return "/";
    std::string out;
    for (const std::string &n : names)
        out += '/' + n;
    return out;
}

void splitInto(const std::string &path, std::deque<std::string> *parts, bool front) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            names.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (front)
        parts->insert(parts->begin(), names.begin(), names.end());
    else
        parts->insert(parts->end(), names.begin(), names.end());
}

QString cannotCreate(const std::string &folder, int error) {
    return QStringLiteral("Could not create directory %1\".\nError = %2").arg(display(folder), QString::fromLocal8Bit(std::strerror(error)));
}

struct Level {
    UniqueFd fd;
    struct stat st;
    std::string name;
};

}  // namespace

OpenedFolder openFolder(const std::string &path, const WalkRules &rules) {
    OpenedFolder out;
    auto fail = [&out](const QString &text, int number) {
        out.error = text;
        out.errorNumber = number;
        out.fd = UniqueFd();
        return std::move(out);
    };
    if (path.empty() || path[0] != '/')
        return fail(QStringLiteral("\"%1\" is not an absolute path").arg(display(path)), EINVAL);

    std::vector<Level> stack;
    auto pushRoot = [&stack]() -> bool {
        stack.clear();
        Level root;
        root.fd = UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!root.fd.valid() || fstat(root.fd.get(), &root.st) != 0)
            return false;
        stack.push_back(std::move(root));
        return true;
    };
    auto names = [&stack]() {
        std::vector<std::string> n;
        for (size_t i = 1; i < stack.size(); ++i)
            n.push_back(stack[i].name);
        return n;
    };
    auto insideHome = [&stack, &rules]() {
        if (!rules.home)
            return false;
        for (const Level &l : stack) {
            if (l.st.st_dev == rules.home->device && l.st.st_ino == rules.home->inode)
                return true;
        }
        return false;
    };
    if (!pushRoot())
        return fail(QStringLiteral("The root folder cannot be opened"), errno);

    std::deque<std::string> parts;
    splitInto(path, &parts, false);
    int linksFollowed = 0;
    while (!parts.empty()) {
        const std::string name = parts.front();
        parts.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        }
        Level &top = stack.back();
        Level next;
        next.name = name;
        next.fd = UniqueFd(openat(top.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.fd.valid()) {
            const int err = errno;
            std::vector<std::string> n = names();
            n.push_back(name);
            const std::string here = joinPath(n);
            if (err != ENOENT || !rules.create)
                return fail(cannotCreate(here, err), err);
            if (mkdirat(top.fd.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
                const int e = errno;
                return fail(cannotCreate(here, e), e);
            }
            // Opened without following anything; a folder someone else slipped in is not ours.
            UniqueFd made(openat(top.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st;
            if (!made.valid() || fstat(made.get(), &st) != 0 || st.st_uid != geteuid()) {
                const int e = made.valid() ? EPERM : errno;
                return fail(cannotCreate(here, e), e);
            }
            stack.push_back(Level{UniqueFd(), st, name});
            if (rules.ownerForNew) {
                const FileOwner owner = rules.ownerForNew(insideHome());
                if ((owner.uid != st.st_uid || owner.gid != st.st_gid) && fchown(made.get(), owner.uid, owner.gid) != 0) {
                    const int e = errno;
                    return fail(cannotCreate(here, e), e);
                }
                fstat(made.get(), &st);
                stack.back().st = st;
            }
            stack.back().fd = UniqueFd(openat(made.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
            out.created.push_back(here);
            out.createdStats.push_back(st);
            continue;
        }
        if (fstat(next.fd.get(), &next.st) != 0)
            return fail(QStringLiteral("Could not examine %1").arg(display(joinPath(names()) + "/" + name)), errno);
        if (S_ISLNK(next.st.st_mode)) {
            std::vector<std::string> n = names();
            n.push_back(name);
            const std::string here = joinPath(n);
            if (!rules.guardLinks && !userMayFollowLink(next.st, top.st))
                return fail(QStringLiteral("The path passes through the link \"%1\", which another user made in a folder "
                                           "that everyone may write; it was not followed.")
                                .arg(display(here)),
                            ELOOP);
            if (rules.guardLinks && !rootMayFollowLink(next.st, top.st))
                return fail(QStringLiteral("The destination passes through the link \"%1\", which belongs to someone other "
                                           "than root or lies in a folder that others may write; it was not followed.")
                                .arg(display(here)),
                            ELOOP);
            if (++linksFollowed > 40)
                return fail(QStringLiteral("Too many links in \"%1\"").arg(display(path)), ELOOP);
            std::string target(size_t(next.st.st_size > 0 ? next.st.st_size : 255) + 1, '\0');
            const ssize_t len = readlinkat(next.fd.get(), "", target.data(), target.size());
            if (len <= 0 || size_t(len) >= target.size())
                return fail(QStringLiteral("The link \"%1\" cannot be read").arg(display(here)), len < 0 ? errno : EINVAL);
            target.resize(size_t(len));
            if (target[0] == '/' && !pushRoot())
                return fail(QStringLiteral("The root folder cannot be opened"), errno);
            splitInto(target, &parts, true);
            continue;
        }
        if (!S_ISDIR(next.st.st_mode)) {
            // Named as the folder that cannot be made: the first one below the non-folder.
            std::vector<std::string> n = names();
            n.push_back(name);
            if (!parts.empty())
                n.push_back(parts.front());
            return fail(cannotCreate(joinPath(n), ENOTDIR), ENOTDIR);
        }
        stack.push_back(std::move(next));
    }
    out.insideHome = insideHome();
    out.resolved = joinPath(names());
    out.fd = UniqueFd(openat(stack.back().fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out.fd.valid())
        return fail(QStringLiteral("Could not open %1").arg(display(joinPath(names()))), errno);
    return out;
}

bool aclGrantsWrite(int fd) {
    // The kernel's form: a 4-byte version, then 8-byte entries of tag, permissions and id.
    unsigned char buffer[4 + 8 * 512];
    ssize_t n = fgetxattr(fd, "system.posix_acl_access", buffer, sizeof buffer);
    if (n < 0 && errno == EBADF) {
        // A descriptor opened with O_PATH (a folder one may pass through but not read).
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        n = getxattr(link, "system.posix_acl_access", buffer, sizeof buffer);
    }
    if (n < 0)
        return errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP;
    if (n < 4 || (n - 4) % 8 != 0)
        return true;
    constexpr unsigned kUser = 0x02, kGroup = 0x08, kMask = 0x10, kOther = 0x20, kWrite = 0x2;
    bool namedWrite = false, maskWrite = true, otherWrite = false;
    for (ssize_t i = 4; i + 8 <= n; i += 8) {
        const unsigned tag = unsigned(buffer[i]) | unsigned(buffer[i + 1]) << 8;
        const unsigned perm = unsigned(buffer[i + 2]) | unsigned(buffer[i + 3]) << 8;
        if ((tag == kUser || tag == kGroup || tag == 0x04) && (perm & kWrite))
            namedWrite = true;
        else if (tag == kMask)
            maskWrite = (perm & kWrite) != 0;
        else if (tag == kOther && (perm & kWrite))
            otherWrite = true;
    }
    return (namedWrite && maskWrite) || otherWrite;
}

bool onlyRootMayWrite(int fd, const struct stat &st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && !aclGrantsWrite(fd);
}

QString onlyRootMayChangeFolders(int fd) {
    auto name = [](int f) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", f);
        char target[4096];
        const ssize_t n = readlink(link, target, sizeof target - 1);
        return n > 0 ? display(std::string(target, size_t(n))) : QStringLiteral("a folder");
    };
    UniqueFd here(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat st;
    if (!here.valid() || fstat(here.get(), &st) != 0)
        return QStringLiteral("the folder cannot be examined");
    if (!onlyRootMayWrite(here.get(), st))
        return QStringLiteral("%1 is not root's alone").arg(name(here.get()));
    for (int depth = 0; depth < 4096; ++depth) {
        UniqueFd parent(openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat pst;
        if (!parent.valid() || fstat(parent.get(), &pst) != 0)
            return QStringLiteral("the folder above %1 cannot be examined").arg(name(here.get()));
        if (pst.st_dev == st.st_dev && pst.st_ino == st.st_ino)
            return {};  // "/" is its own parent
        const bool othersWrite = (pst.st_mode & (S_IWGRP | S_IWOTH)) != 0 || aclGrantsWrite(parent.get());
        // In a sticky folder only an entry's owner (or the folder's) may rename or remove it.
        const bool protectedEntry = (pst.st_mode & S_ISVTX) && st.st_uid == 0;
        if (pst.st_uid != 0 || (othersWrite && !protectedEntry))
            return QStringLiteral("%1 is not root's alone").arg(name(parent.get()));
        here = std::move(parent);
        st = pst;
    }
    return QStringLiteral("the folders above are too deep");
}

QString onlyRootMayChangePlace(const std::string &path) {
    if (path.empty() || path[0] != '/')
        return QStringLiteral("\"%1\" is not an absolute path").arg(display(path));
    std::string here = path;
    for (;;) {
        UniqueFd fd(open(here.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (fd.valid())
            return onlyRootMayChangeFolders(fd.get());
        if (errno != ENOENT)
            return QStringLiteral("%1 cannot be examined: %2").arg(display(here), QString::fromLocal8Bit(std::strerror(errno)));
        while (here.size() > 1 && here.back() == '/')
            here.pop_back();
        const size_t slash = here.rfind('/');
        here = slash == 0 ? std::string("/") : here.substr(0, slash);
    }
}
