// uninstall: removes what an installer run installed, as listed in the record beside this
// program (Resources/UninstallLog.plist), keeping whatever changed since, then the uninstaller
// itself. --dry-run lists what it would remove and what it would keep. A record that asks for
// administrator rights makes a non-root run start itself again through pkexec.
//   uninstall [--dry-run]
#include "Uninstaller.h"
#include "UninstallRecord.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    bool dryRun = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dry-run") == 0) {
            dryRun = true;
        } else {
            std::fprintf(stderr, "usage: uninstall [--dry-run]\n");
            return 2;
        }
    }
    const QString folder = QCoreApplication::applicationDirPath();
    QFile recordFile(UninstallRecord::pathIn(folder));
    if (recordFile.open(QIODevice::ReadOnly) && geteuid() != 0 && !dryRun) {
        const auto record = UninstallRecord::fromData(recordFile.readAll());
        if (record && record->requiresAuthentication) {
            const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
            std::vector<char *> args{const_cast<char *>("pkexec"), const_cast<char *>(self.constData()), nullptr};
            execvp("pkexec", args.data());
            std::perror("uninstall: pkexec");
            return 1;
        }
    }
    const UninstallOutcome outcome = uninstallFrom(folder, dryRun);
    if (!outcome.error.isEmpty()) {
        std::fprintf(stderr, "uninstall: %s\n", qPrintable(outcome.error));
        return 1;
    }
    for (const QString &p : outcome.removed)
        std::printf("%s %s\n", dryRun ? "Would remove" : "Removed", qPrintable(p));
    for (const QString &p : outcome.kept)
        std::printf("%s %s\n", dryRun ? "Would keep" : "Kept", qPrintable(p));
    for (const QString &p : outcome.missing)
        std::printf("Already gone: %s\n", qPrintable(p));
    for (const QString &p : outcome.failed)
        std::fprintf(stderr, "uninstall: could not remove %s\n", qPrintable(p));
    for (const QString &p : outcome.unseen)
        std::printf("Cannot see without administrator rights: %s\n", qPrintable(p));
    if (!outcome.unseen.isEmpty())
        std::printf("This dry run cannot tell what would happen to %lld of the installed objects: they lie in folders only "
                    "the administrator may look into. The real run asks for the rights and decides for them.\n",
                    static_cast<long long>(outcome.unseen.size()));
    if (dryRun)
        std::printf("Would remove the uninstaller %s\n", qPrintable(folder));
    if (outcome.removedSelf)
        std::printf("Removed the uninstaller %s\n", qPrintable(folder));
    return outcome.ok() ? 0 : 1;
}
