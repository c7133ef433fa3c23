#pragma once
// Opening files safely, whatever their path: paths of any length (folders are opened one
// relative to the other once a path is too long for the kernel), and audio files only when
// they are regular files, so that a named pipe or a device found in a folder never blocks
// or streams endlessly. No state; any thread.

#include <cstdint>
#include <string>

#include <sys/stat.h>

struct sf_private_tag;
struct SF_INFO;

namespace srk {

// A descriptor closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// open(2) for a path of any length; -1 with errno on failure. Links are followed as open
// follows them (O_NOFOLLOW in flags applies to the last component only).
int openPath(const std::string &path, int flags, mode_t mode = 0);
// Opens the folder that holds the last component of path (as an O_PATH descriptor) and
// stores that component in *name. A path without a slash is in the current folder; trailing
// slashes are ignored. -1 with errno on failure.
int openParentFolder(const std::string &path, std::string *name);
// stat(2) (follow = true) or lstat(2) for a path of any length; false with errno on failure.
bool statPath(const std::string &path, struct stat *st, bool follow = true);

// An audio file opened for reading through a descriptor that is known to be a regular file.
struct RegularFile {
    UniqueFd folder;    // the folder that holds it (O_PATH); only for a path too long to open
                        // at once, else opened when needed (folderFd)
    std::string name;   // its name in that folder
    std::string path;   // the path it was opened by
    UniqueFd fd;        // open read-only, blocking reads
    struct stat st {};
};

// Opens path for reading only when it is a regular file (links followed). Never blocks on a
// pipe, a device or a socket. False with errno (EINVAL for something that is not a regular
// file) on failure.
bool openRegularFile(const std::string &path, RegularFile *out);
// The descriptor of the folder that holds file (opened now when it was not yet); -1 on failure.
int folderFd(RegularFile &file);

// The first bytes of an opened file, read with one system call, so that header checks and
// the sound file library's many small reads of a header cost no further calls. Reads past
// them go to the file.
struct FileHead {
    static constexpr size_t kSize = 4096;
    int fd = -1;
    uint64_t fileSize = 0;
    uint64_t position = 0;  // for the sound file library's sequential reads
    size_t have = 0;
    unsigned char bytes[kSize];
    // Reads the head of file; false when the read fails.
    bool load(const RegularFile &file);
    // n bytes at offset, from the head or the file; false when they are not all there.
    bool read(uint64_t offset, void *buf, size_t n) const;
};

// libsndfile on an opened regular file, read-only. libsndfile looks for the resource fork
// of a file it does not recognise by content in the files "._NAME" and ".AppleDouble/NAME"
// beside it, and opens them with a blocking open: the file's real name is shown to it only
// when those that exist are regular files. A WAVE header that does not add up in the ways
// that make libsndfile loop for ever (see FileAccess.cpp) is not handed over. Null when
// libsndfile cannot open it.
sf_private_tag *openSoundFile(RegularFile &file, SF_INFO *info);
// The same for a file whose head is loaded: libsndfile reads through head (which must stay
// alive and unmoved until the sound file is closed), and the same checks apply first.
sf_private_tag *openSoundFile(RegularFile &file, SF_INFO *info, FileHead *head);

}  // namespace srk
