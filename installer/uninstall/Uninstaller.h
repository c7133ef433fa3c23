#pragma once
// What the uninstall program does: removes exactly the items its record lists (folders with
// their contents, links as links, never what they point to), then the uninstaller folder itself.
#include <QString>
#include <QStringList>

struct UninstallOutcome {
    QStringList removed;    // paths removed
    QStringList missing;    // listed paths that were already gone
    QStringList failed;     // paths that could not be removed, or that were refused
    bool removedSelf = false;
    QString error;          // a record that cannot be read
    bool ok() const { return error.isEmpty() && failed.isEmpty(); }
};

// Uninstalls with the record inside `uninstallerFolder`. With `dryRun` nothing is removed and
// `removed` lists what would be.
UninstallOutcome uninstallFrom(const QString &uninstallerFolder, bool dryRun);
