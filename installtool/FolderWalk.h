#pragma once
// Opening a destination folder one component at a time from an open folder descriptor, so that
// code running with administrator rights never writes through a link that someone else planted.
// Each component is opened with O_PATH|O_NOFOLLOW; a link is followed only when the rules allow
// it (with rights: the link belongs to root and the folder holding it is writable by root alone,
// the rule of the kernel's protected_symlinks); missing folders are made with mkdirat and opened
// without following anything.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Who gets what the routines create.
struct FileOwner {
    uid_t uid;
    gid_t gid;
    static FileOwner processOwner();
    bool operator==(const FileOwner &) const = default;
};

struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity &) const = default;
};

struct WalkRules {
    // Follow a link only when root owns it and only root may write the folder that holds it.
    // Without it links are followed as the kernel's protected_symlinks would: not another user's
    // link in a sticky folder that everyone may write.
    bool guardLinks = false;
    // Make missing folders (mode 0755 before the umask).
    bool create = false;
    // The owner of a folder made by the walk, by whether it lies inside `home`.
    std::function<FileOwner(bool insideHome)> ownerForNew;
    // The invoking user's home folder, when known.
    std::optional<FolderIdentity> home;
};

struct OpenedFolder {
    UniqueFd fd;                    // the folder, open for reading (usable with the *at calls)
    // The folder's path with every link followed and every "." and ".." gone, as the walk found
    // it ("/usr/lib/x" for "/lib/x" when /lib links to usr/lib); the created paths have this form.
    std::string resolved;
    bool insideHome = false;        // the folder is the home folder or lies below it
    std::vector<std::string> created;      // folders the walk made, parents first
    std::vector<struct stat> createdStats;  // their final stat
    QString error;                  // why the walk stopped; empty on success
    int errorNumber = 0;            // the system's reason, when there is one
};

// Opens the absolute folder `path` (made of its components as written; "." and ".." are taken as
// the path says, from the folders opened so far).
OpenedFolder openFolder(const std::string &path, const WalkRules &rules);

// The names in the open folder `fd` other than "." and "..", read through a duplicate so that
// `fd` itself stays usable. Sets *error to 0, or to errno when the folder cannot be read.
std::vector<std::string> folderEntries(int fd, int *error);

// Writes all `size` bytes at the descriptor's position. 0, or the errno of the write that failed
// (ENOSPC for one that wrote nothing).
int writeAll(int fd, const char *data, size_t size);

// Fills *data (sized by the caller) from the descriptor's position; at an early end of file it is
// cut to what was read. 0, or the errno of the read that failed.
int readAll(int fd, QByteArray *data);

// Whether a link with stat `link` inside a folder with stat `folder` may be followed by a plain
// user (the walk without guardLinks): not another user's link in a sticky world-writable folder.
bool userMayFollowLink(const struct stat &link, const struct stat &folder);
// Whether a link with stat `link` inside a folder with stat `folder` may be followed by root.
bool rootMayFollowLink(const struct stat &link, const struct stat &folder);

// Whether an access ACL on `fd` lets a named user or group write (past its mask). False without
// an ACL; true when one is there but cannot be read.
bool aclGrantsWrite(int fd);

// Whether only root may change the open folder or file `fd` (stat `st`): root owns it, neither
// its mode nor an ACL lets anyone else write it.
bool onlyRootMayWrite(int fd, const struct stat &st);

// Whether only root may change the folder `fd` and every folder above it up to "/", so that no
// one else can rename, replace or write what lies there. A folder others may write passes only
// when it is sticky and the entry below it belongs to root. Empty when so; otherwise which folder
// fails and why.
QString onlyRootMayChangeFolders(int fd);

// onlyRootMayChangeFolders for the deepest folder of `path` that exists (`path` itself when it
// does), links followed: what is missing below it is made by root. Empty when only root may
// change it and every folder above it; otherwise why not.
QString onlyRootMayChangePlace(const std::string &path);
