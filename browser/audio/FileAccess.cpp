#include "FileAccess.h"

#include <sndfile.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace srk {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// Walks the folders of a path too long for one system call, each opened relative to the one
// before, and returns the descriptor of the folder that holds the last component (whose
// name is left in *last). -1 with errno on failure.
int walkToLastFolder(const std::string &path, std::string *last) {
    size_t pos = 0;
    UniqueFd dir(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return -1;
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;   // trailing slashes name the folder itself
    for (;;) {
        while (pos < end && path[pos] == '/') ++pos;
        const size_t slash = path.find('/', pos);
        if (slash == std::string::npos || slash >= end) {
            *last = pos < end ? path.substr(pos, end - pos) : std::string(".");
            return dir.release();
        }
        // Several components at once, as long as they fit in one call.
        size_t stop = slash;
        for (size_t next = path.find('/', stop + 1); next != std::string::npos && next < end && next - pos < PATH_MAX - 1;
             next = path.find('/', next + 1))
            stop = next;
        const std::string part = path.substr(pos, stop - pos);
        const int next = ::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return -1;
        dir.reset(next);
        pos = stop + 1;
    }
}

bool isShort(const std::string &path) { return path.size() < PATH_MAX; }

}  // namespace

int openPath(const std::string &path, int flags, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (isShort(path)) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
    std::string last;
    UniqueFd dir(walkToLastFolder(path, &last));
    if (!dir.valid()) return -1;
    return ::openat(dir.get(), last.c_str(), flags | O_CLOEXEC, mode);
}

int openParentFolder(const std::string &path, std::string *name) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) {
        *name = path.substr(0, end);
        return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    *name = slash + 1 < end ? path.substr(slash + 1, end - slash - 1) : std::string(".");
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return openPath(folder, O_PATH | O_DIRECTORY);
}

bool statPath(const std::string &path, struct stat *st, bool follow) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (isShort(path)) return (follow ? ::stat(path.c_str(), st) : ::lstat(path.c_str(), st)) == 0;
    std::string last;
    UniqueFd dir(walkToLastFolder(path, &last));
    if (!dir.valid()) return false;
    return ::fstatat(dir.get(), last.c_str(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool openRegularFile(const std::string &path, RegularFile *out) {
    RegularFile f;
    f.folder.reset(openParentFolder(path, &f.name));
    if (!f.folder.valid()) return false;
    // O_NONBLOCK keeps the open itself from waiting for a pipe's writer.
    f.fd.reset(::openat(f.folder.get(), f.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!f.fd.valid()) return false;
    if (::fstat(f.fd.get(), &f.st) != 0) return false;
    if (!S_ISREG(f.st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    const int flags = ::fcntl(f.fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    *out = std::move(f);
    return true;
}

namespace {

enum class Sidecar { None, Regular, Other };

// What libsndfile would find when it looks for a resource fork beside name: it takes
// "._NAME" when that opens, else ".AppleDouble/NAME".
Sidecar sidecarOf(int folder, const std::string &name) {
    struct stat st;
    const std::string dotUnderscore = "._" + name;
    if (::fstatat(folder, dotUnderscore.c_str(), &st, 0) == 0) return S_ISREG(st.st_mode) ? Sidecar::Regular : Sidecar::Other;
    if (errno != ENOENT && errno != ENOTDIR) return Sidecar::Other;   // a dangling link loop, no access ...
    const std::string appleDouble = ".AppleDouble/" + name;
    if (::fstatat(folder, appleDouble.c_str(), &st, 0) == 0) return S_ISREG(st.st_mode) ? Sidecar::Regular : Sidecar::Other;
    if (errno != ENOENT && errno != ENOTDIR) return Sidecar::Other;
    return Sidecar::None;
}

bool haveProcFd() {
    static const bool have = [] {
        struct stat st;
        return ::stat("/proc/self/fd", &st) == 0 && S_ISDIR(st.st_mode);
    }();
    return have;
}

}  // namespace

SNDFILE *openSoundFile(const RegularFile &file, SF_INFO *info) {
    if (haveProcFd()) {
        // libsndfile opens the file again by a short name through /proc: any depth works, and
        // the sidecars it looks for beside "/proc/self/fd/N" never exist.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file.fd.get());
        if (SNDFILE *snd = sf_open(path, SFM_READ, info)) return snd;
        // Not recognised by content: a Sound Designer II file keeps its header in a resource
        // fork beside it. Show libsndfile the real name (through the folder's descriptor, so
        // the path stays short) only when what it will open there is a regular file.
        if (sidecarOf(file.folder.get(), file.name) != Sidecar::Regular) return nullptr;
        *info = SF_INFO{};
        const std::string named = "/proc/self/fd/" + std::to_string(file.folder.get()) + "/" + file.name;
        return sf_open(named.c_str(), SFM_READ, info);
    }
    // Without /proc libsndfile gets a descriptor and no name, and looks for the sidecars "._"
    // and ".AppleDouble/" in the current folder instead: the same check applies to those.
    if (sidecarOf(AT_FDCWD, std::string()) == Sidecar::Other) return nullptr;
    const int fd = ::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    SNDFILE *snd = sf_open_fd(fd, SFM_READ, info, SF_TRUE);
    if (!snd) ::close(fd);
    return snd;
}

}  // namespace srk
