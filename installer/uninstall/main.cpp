// uninstall: removes what an installer run installed, as listed in the record beside this
// program (Resources/UninstallLog.plist), keeping whatever changed since, then the uninstaller
// itself. --dry-run lists what it would remove and what it would keep. A record that asks for
// administrator rights makes a non-root run start itself again through pkexec.
//   uninstall [--dry-run] | --help | --version
#include "SrkProgramInfo.h"
#include "Uninstaller.h"
#include "UninstallRecord.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv) {
    static const char kUsage[] = "usage: uninstall [--dry-run]\n"
                                 "       uninstall --help | --version\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs("\n"
                   "Removes what an installer run installed, as listed in the record beside this program\n"
                   "(Resources/UninstallLog.plist), keeping whatever changed since, then the uninstaller\n"
                   "itself. A record that asks for administrator rights makes it start itself again through\n"
                   "pkexec.\n"
                   "\n"
                   "  --dry-run   list what would be removed and what would be kept, and remove nothing\n"
                   "  -h, --help  print this help\n"
                   "  --version   print the version\n"
                   "\n"
                   "Exit status: 0 when everything listed was removed (or is already gone), 1 otherwise,\n"
                   "2 for bad arguments.\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(SrkProgram::versionText("uninstall").c_str(), stdout);
        return 0;
    }
    bool dryRun = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dry-run") == 0) {
            dryRun = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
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
    if (dryRun)
        std::printf("Would remove the uninstaller %s\n", qPrintable(folder));
    if (outcome.removedSelf)
        std::printf("Removed the uninstaller %s\n", qPrintable(folder));
    return outcome.ok() ? 0 : 1;
}
