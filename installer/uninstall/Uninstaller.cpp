#include "Uninstaller.h"

#include "InstallFile.h"
#include "UninstallRecord.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {
bool exists(const QString &path) {
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}
}  // namespace

UninstallOutcome uninstallFrom(const QString &uninstallerFolder, bool dryRun) {
    UninstallOutcome outcome;
    const QString folder = QDir::cleanPath(uninstallerFolder);
    QFile file(UninstallRecord::pathIn(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.error = QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString());
        return outcome;
    }
    QString error;
    const auto record = UninstallRecord::fromData(file.read(64 * 1024 * 1024), &error);
    if (!record) {
        outcome.error = error;
        return outcome;
    }
    for (const QString &listed : record->fileList) {
        const QString path = QDir::cleanPath(listed);
        // Only absolute paths below the root are removed; the root itself never is.
        if (!path.startsWith(QLatin1Char('/')) || path == QLatin1String("/")) {
            outcome.failed << listed;
            continue;
        }
        if (!exists(path)) {
            outcome.missing << path;
            continue;
        }
        if (dryRun || removeItemAtPath(path))
            outcome.removed << path;
        else
            outcome.failed << path;
    }
    if (!dryRun && outcome.failed.isEmpty())
        outcome.removedSelf = removeItemAtPath(folder);
    return outcome;
}
