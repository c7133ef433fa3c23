#pragma once
// The install routine and the file operations it is built from, shared by the installer (in its
// own process, on the install server thread) and installtool (with administrator rights).
// Every routine returns an error text, or an empty string when it succeeded.
//
// Everything is done through folder descriptors: the destination folder is opened one component
// at a time (FolderWalk), and entries are created, exchanged and removed with the *at calls
// relative to open folders, never by path, so that nobody can redirect a write by swapping a
// folder for a link while an install runs.
#include "FolderWalk.h"
#include "InstallJournal.h"
#include "ToolRequest.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <sys/types.h>

// Who runs an install and for whom.
struct InstallContext {
    // The effective user is root: links in destinations are followed only when root planted
    // them, items are read with the invoking user's rights, and owners follow the rule below.
    bool privileged = false;
    // The user the install is for: pkexec's PKEXEC_UID, else the process's real user. A
    // request's "User ID" is never trusted.
    FileOwner invoking{0, 0};
    std::optional<FolderIdentity> home;  // the invoking user's home folder
    QString journalFolder;               // where the run journal lives (InstallJournal)
    // The installer the runs belong to, named in their journals (RunProcess); unset, journals
    // name none and only the weekly sweep removes them.
    std::optional<RunProcess> runProcess;
    // When set and true, a running copy stops at its next entry and removes its partial copy
    // (the install server's Quit); installtool's signals stop it through requestInstallStop().
    const std::atomic<bool> *stop = nullptr;
    // Told what the install changed of the package's own choices, a line per item for the log
    // (the set-id bits and write access a root-owned copy lost).
    std::function<void(const QString &)> note;

    static InstallContext current();
    // Owner of what an install creates: with rights, the invoking user inside their home and
    // root everywhere else; without rights, the process itself.
    FileOwner ownerFor(bool insideHome) const;
};

// Called with each destination path just before it is created (any thread: the caller's).
using CopyProgress = std::function<void(const QString &destination)>;

// Installs request.filePath into request.installTo: creates the missing folders of installTo,
// copies the item beside the target under a temporary hidden name, and only when the copy is
// complete puts it in place (exchanging it with what was there, which is then removed). On any
// failure what was there stays untouched. What the install created is appended to the run's
// journal; installing the uninstaller writes the journal into its record.
QString installFile(const InstallRequest &request, const CopyProgress &progress = {});
QString installFile(const InstallRequest &request, const InstallContext &context, const CopyProgress &progress = {});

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
// The same below an open folder.
bool removeEntryAt(int folder, const char *name);

// Disk space an item needs: 0 when it does not exist; a file's size rounded up to a multiple of
// 4096; for a folder the sum over every file below it (folders and links count 0).
quint64 itemSizeAtPath(const QString &path);

// Asks a running install to stop at the next entry (async-signal-safe; installtool's SIGTERM
// and SIGINT handler). The partial copy is removed and what was installed before stays.
void requestInstallStop();
// Takes back a stop once the stopped install has returned (installtool's session, between requests).
void clearInstallStop();

// Bytes that file copies of this process have written so far: a copy's progress is the
// difference from the count when it began.
qint64 installBytesCopied();
