#pragma once
// The install routine and the file operations it is built from, shared by the installer (in its
// own process, on the install server thread) and installtool (with administrator rights).
// Every routine returns an error text, or an empty string when it succeeded.
#include "ToolRequest.h"

#include <QString>

#include <functional>
#include <sys/types.h>

// Who gets what the routines create.
struct FileOwner {
    uid_t uid;
    gid_t gid;
    // The request's "User ID" and "Group ID" when the process runs as root, else the process's
    // own real user and group.
    static FileOwner forRequest(const InstallRequest &request);
    static FileOwner processOwner();
};

// Called with each destination path just before it is created (any thread: the caller's).
using CopyProgress = std::function<void(const QString &destination)>;

// Installs request.filePath into request.installTo: creates the missing folders of installTo
// (each given to the owner), removes whatever is at the target (never following a link), then
// copies the item there with CopyItem.
QString installFile(const InstallRequest &request, const CopyProgress &progress = {});

// Copies an item and, for a folder, everything below it (parents before their contents), each
// with CopyOneItem; stops at the first error. Symbolic links are copied as links.
QString CopyItem(const QString &source, const QString &destination, const FileOwner &owner,
                 const CopyProgress &progress = {});

// Copies one entry: a folder is created (its contents are not copied), a file's bytes are copied,
// a symbolic link is recreated with the same target; FIFOs, devices and sockets are refused.
// The copy is given to the owner and gets the source's attributes (setCatInfo).
QString CopyOneItem(const QString &source, const QString &destination, const FileOwner &owner);

// Copies permissions, access and modification times and extended attributes from source to
// destination (a link's own times; links have no mode). Returns 0 or the failing call's errno.
int setCatInfo(const QString &source, const QString &destination);

// Removes whatever is at `path` (a folder with all its contents); symbolic links are removed,
// never followed. True when nothing is left there (also when nothing was there).
bool removeItemAtPath(const QString &path);

// Disk space an item needs: 0 when it does not exist; a file's size rounded up to a multiple of
// 4096; for a folder the sum over every file below it (folders and links count 0).
quint64 itemSizeAtPath(const QString &path);
