#pragma once
// What the uninstall program does: removes the objects its record lists that are still the
// objects the install created (same device and inode, and for files the same size and
// modification time), through folder descriptors and never through a link someone else could
// have planted; a folder goes only when it is empty afterwards. A record it cannot trust (made
// with rights but not root's, or naming paths outside the folders installed into) removes
// nothing. Last, the uninstaller removes itself.
#include <QString>
#include <QStringList>

struct UninstallOutcome {
    QStringList removed;    // paths removed (with dryRun: that would be removed)
    QStringList kept;       // "PATH (reason)": changed since installed, or a folder not empty
    QStringList missing;    // listed paths that were already gone
    QStringList failed;     // "PATH (reason)": could not be removed
    // A dry run without administrator rights: listed objects it may not look at (in folders
    // only root may read), so it cannot say what the real run would do with them.
    QStringList unseen;
    bool removedSelf = false;
    QString error;          // a record that cannot be read or trusted: nothing was removed
    bool ok() const { return error.isEmpty() && failed.isEmpty(); }
};

// Uninstalls with the record inside `uninstallerFolder`. With `dryRun` nothing is removed.
UninstallOutcome uninstallFrom(const QString &uninstallerFolder, bool dryRun);
