#include "FileAccess.h"
#include "HeaderPatcher.h"

#include <sndfile.h>

#include <algorithm>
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
    f.path = path;
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // O_NONBLOCK keeps the open itself from waiting for a pipe's writer.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (isShort(path)) {
        // One call; the folder is opened only if a sidecar must be looked for.
        size_t end = path.size();
        while (end > 1 && path[end - 1] == '/') --end;
        const size_t slash = path.rfind('/', end - 1);
        f.name = slash == std::string::npos ? path.substr(0, end)
                                            : (slash + 1 < end ? path.substr(slash + 1, end - slash - 1) : ".");
        f.fd.reset(::open(path.c_str(), kFlags));
    } else {
        f.folder.reset(openParentFolder(path, &f.name));
        if (!f.folder.valid()) return false;
        f.fd.reset(::openat(f.folder.get(), f.name.c_str(), kFlags));
    }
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

int folderFd(RegularFile &file) {
    if (!file.folder.valid()) {
        std::string name;
        file.folder.reset(openParentFolder(file.path, &name));
    }
    return file.folder.get();
}

bool FileHead::load(const RegularFile &file) {
    fd = file.fd.get();
    fileSize = uint64_t(file.st.st_size);
    position = 0;
    have = 0;
    const size_t want = size_t(std::min<uint64_t>(kSize, fileSize));
    while (have < want) {
        const ssize_t n = ::pread(fd, bytes + have, want - have, off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += size_t(n);
    }
    return have == want;
}

bool FileHead::read(uint64_t offset, void *buf, size_t n) const {
    if (offset > fileSize || n > fileSize - offset) return false;
    auto *out = static_cast<unsigned char *>(buf);
    if (offset < have) {
        const size_t inHead = size_t(std::min<uint64_t>(n, have - offset));
        std::memcpy(out, bytes + offset, inHead);
        out += inHead;
        offset += inHead;
        n -= inHead;
    }
    return n == 0 || srk::header::preadAll(fd, offset, out, n);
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

bool printableId(const uint8_t *id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

// libsndfile can spin for ever, without reading, on a WAVE header whose LIST chunk holds a
// sub-chunk with a size that wraps or an identifier that is not text, or whose chunks run
// past the end of the file before the sound data. Such a header does not add up, and the
// file is not handed over. True for those; false for everything else, other containers too.
template <typename Read>
bool waveHeaderSendsDecoderAstray(const Read &readAt, uint64_t fileSize) {
    uint8_t head[12];
    if (fileSize < 12 || !readAt(0, head, 12)) return false;
    const bool big = std::memcmp(head, "RIFX", 4) == 0;
    if (!big && std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) return false;
    auto u32 = [big](const uint8_t *p) {
        return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                   : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    };
    uint64_t pos = 12;
    for (int chunks = 0; chunks < 4096 && pos + 8 <= fileSize; ++chunks) {
        uint8_t chunk[8];
        if (!readAt(pos, chunk, 8)) return false;
        if (std::memcmp(chunk, "data", 4) == 0) return false;   // the header ends at the sound data
        const uint64_t size = u32(chunk + 4);
        const uint64_t end = pos + 8 + size;
        if (end > fileSize) return true;
        if (std::memcmp(chunk, "LIST", 4) == 0) {
            for (uint64_t sub = pos + 12; sub + 4 <= end;) {   // after the list type
                uint8_t id[8];
                if (!readAt(sub, id, 4)) return false;
                if (std::memcmp(id, "INFO", 4) == 0 || std::memcmp(id, "adtl", 4) == 0) {
                    sub += 4;   // a list type without a size of its own
                    continue;
                }
                if (!printableId(id) || sub + 8 > end || !readAt(sub + 4, id + 4, 4)) return true;
                const uint64_t subSize = u32(id + 4);
                sub += 8 + subSize + (subSize & 1);
                if (sub > end + 1) return true;   // (a last odd sub-chunk may leave out its pad byte)
            }
        }
        pos = end + (size & 1);
    }
    return false;
}

// libsndfile's reads of a file whose head is loaded.
sf_count_t headLength(void *user) { return sf_count_t(static_cast<FileHead *>(user)->fileSize); }
sf_count_t headSeek(sf_count_t offset, int whence, void *user) {
    auto *h = static_cast<FileHead *>(user);
    sf_count_t base = whence == SEEK_CUR ? sf_count_t(h->position) : whence == SEEK_END ? sf_count_t(h->fileSize) : 0;
    const sf_count_t to = base + offset;
    if (to < 0) return -1;
    h->position = uint64_t(to);
    return to;
}
sf_count_t headRead(void *ptr, sf_count_t count, void *user) {
    auto *h = static_cast<FileHead *>(user);
    if (count <= 0 || h->position >= h->fileSize) return 0;
    const size_t n = size_t(std::min<uint64_t>(uint64_t(count), h->fileSize - h->position));
    if (!h->read(h->position, ptr, n)) return 0;
    h->position += n;
    return sf_count_t(n);
}
sf_count_t headWrite(const void *, sf_count_t, void *) { return 0; }
sf_count_t headTell(void *user) { return sf_count_t(static_cast<FileHead *>(user)->position); }

// A file libsndfile did not recognise by content may be a Sound Designer II file, whose
// header is in a resource fork beside it. Show libsndfile the real name (through the
// folder's descriptor, so the path stays short) only when what it will open there is a
// regular file. Needs /proc.
SNDFILE *openWithResourceFork(RegularFile &file, SF_INFO *info) {
    const int folder = folderFd(file);
    if (folder < 0 || sidecarOf(folder, file.name) != Sidecar::Regular) return nullptr;
    const std::string named = "/proc/self/fd/" + std::to_string(folder) + "/" + file.name;
    return sf_open(named.c_str(), SFM_READ, info);
}

}  // namespace

SNDFILE *openSoundFile(RegularFile &file, SF_INFO *info, FileHead *head) {
    const auto readAt = [head](uint64_t offset, void *buf, size_t n) { return head->read(offset, buf, n); };
    if (waveHeaderSendsDecoderAstray(readAt, head->fileSize)) return nullptr;
    // Recognised by content, through the loaded head: no name, so no sidecar is looked for.
    static SF_VIRTUAL_IO io = {&headLength, &headSeek, &headRead, &headWrite, &headTell};
    head->position = 0;
    if (SNDFILE *snd = sf_open_virtual(&io, SFM_READ, info, head)) return snd;
    // Not recognised by content: a Sound Designer II file keeps its header in a resource
    // fork beside it, which only a named open finds.
    *info = SF_INFO{};
    if (!haveProcFd()) return openSoundFile(file, info);
    return openWithResourceFork(file, info);
}

SNDFILE *openSoundFile(RegularFile &file, SF_INFO *info) {
    const int fd = file.fd.get();
    const auto preadAt = [fd](uint64_t offset, void *buf, size_t n) { return srk::header::preadAll(fd, offset, buf, n); };
    if (waveHeaderSendsDecoderAstray(preadAt, uint64_t(file.st.st_size))) return nullptr;
    if (haveProcFd()) {
        // libsndfile opens the file again by a short name through /proc: any depth works, and
        // the sidecars it looks for beside "/proc/self/fd/N" never exist.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file.fd.get());
        if (SNDFILE *snd = sf_open(path, SFM_READ, info)) return snd;
        *info = SF_INFO{};
        return openWithResourceFork(file, info);
    }
    // Without /proc libsndfile gets a descriptor and no name, and looks for the sidecars "._"
    // and ".AppleDouble/" in the current folder instead: the same check applies to those.
    if (sidecarOf(AT_FDCWD, std::string()) == Sidecar::Other) return nullptr;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    SNDFILE *snd = sf_open_fd(copy, SFM_READ, info, SF_TRUE);
    if (!snd) ::close(copy);
    return snd;
}

}  // namespace srk
