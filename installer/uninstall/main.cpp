// uninstall: removes what an installer run installed, as listed in the record of an uninstaller
// folder (Resources/UninstallLog.plist), keeping whatever changed since, then the uninstaller
// itself. --dry-run lists what it would remove and what it would keep.
//   uninstall [--dry-run]                 the uninstaller this program sits in
//   uninstall [--dry-run] --record FOLDER the uninstaller FOLDER
//   uninstall --help | --version
// A record made with administrator rights is acted on as root. A plain user's run then starts
// the suite's own installed uninstall program through pkexec (its polkit action names that fixed
// path) with --record: never this copy, whose folder the user might be able to change.
#include "FolderWalk.h"
#include "PathBytes.h"
#include "SrkProgramInfo.h"
#include "Uninstaller.h"
#include "UninstallRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef SRK_INSTALLED_UNINSTALL
#define SRK_INSTALLED_UNINSTALL "/usr/libexec/uninstall"
#endif

namespace {

// Why the installed uninstall program at `path` may not be run with rights ("" when it may): it
// must be a file root alone may change, in folders root alone may change.
QString installedProgramProblem(const char *path) {
    UniqueFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0)
        return QStringLiteral("it is not installed (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode) || !onlyRootMayWrite(fd.get(), st))
        return QStringLiteral("someone other than root may change it");
    const QString folder = QFileInfo(QFile::decodeName(path)).path();
    return onlyRootMayChangePlace(QFile::encodeName(folder).toStdString());
}

}  // namespace

int main(int argc, char **argv) {
    static const char kUsage[] = "usage: uninstall [--dry-run] [--record UNINSTALLER-FOLDER]\n"
                                 "       uninstall --help | --version\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs("\n"
                   "Removes what an installer run installed, as listed in the record of an uninstaller folder\n"
                   "(Resources/UninstallLog.plist; the folder this program sits in unless --record names\n"
                   "one), keeping whatever changed since, then the uninstaller itself. A record made with\n"
                   "administrator rights is acted on as root: a plain user's run starts the suite's installed\n"
                   "uninstall program through pkexec.\n"
                   "\n"
                   "  --dry-run          list what would be removed and what would be kept, and remove nothing\n"
                   "  --record FOLDER    act on the uninstaller folder FOLDER (an absolute path)\n"
                   "  -h, --help         print this help\n"
                   "  --version          print the version\n"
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
    QString folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dry-run") == 0) {
            dryRun = true;
        } else if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc && folder.isEmpty() && argv[i + 1][0] == '/') {
            folder = QDir::cleanPath(pathFromBytes(QByteArray(argv[++i])));
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    QFile recordFile(UninstallRecord::pathIn(folder));
    if (recordFile.open(QIODevice::ReadOnly) && geteuid() != 0 && !dryRun) {
        const auto record = UninstallRecord::fromData(recordFile.read(64 * 1024 * 1024));
        if (record && record->requiresAuthentication) {
            const char *installed = SRK_INSTALLED_UNINSTALL;
            if (const QString problem = installedProgramProblem(installed); !problem.isEmpty()) {
                std::fprintf(stderr,
                             "uninstall: this software was installed with administrator rights, and removing it needs the "
                             "suite's uninstall program at %s run through pkexec, but %s. Install the suite, or run "
                             "\"%s --record FOLDER\" as root.\n",
                             installed, qPrintable(problem), installed);
                return 1;
            }
            const QByteArray target = pathToBytes(folder);
            std::vector<char *> args{const_cast<char *>("pkexec"), const_cast<char *>(installed),
                                     const_cast<char *>("--record"), const_cast<char *>(target.constData()), nullptr};
            execvp("pkexec", args.data());
            std::perror("uninstall: pkexec");
            return 1;
        }
    }
    const UninstallOutcome outcome = uninstallFrom(folder, dryRun);
    const QByteArray shown = printablePath(folder).toUtf8();
    if (!outcome.error.isEmpty()) {
        std::fprintf(stderr, "uninstall: %s\n", qPrintable(outcome.error));
        return 1;
    }
    // One line per object, whatever its name holds.
    auto line = [](const QString &p) { return printablePath(p).toUtf8(); };
    for (const QString &p : outcome.removed)
        std::printf("%s %s\n", dryRun ? "Would remove" : "Removed", line(p).constData());
    for (const QString &p : outcome.kept)
        std::printf("%s %s\n", dryRun ? "Would keep" : "Kept", line(p).constData());
    for (const QString &p : outcome.missing)
        std::printf("Already gone: %s\n", line(p).constData());
    for (const QString &p : outcome.failed)
        std::fprintf(stderr, "uninstall: could not remove %s\n", line(p).constData());
    for (const QString &p : outcome.unseen)
        std::printf("Cannot see without administrator rights: %s\n", line(p).constData());
    if (!outcome.unseen.isEmpty())
        std::printf("This dry run cannot tell what would happen to %lld of the installed objects: they lie in folders only "
                    "the administrator may look into. The real run asks for the rights and decides for them.\n",
                    static_cast<long long>(outcome.unseen.size()));
    if (dryRun)
        std::printf("Would remove the uninstaller %s\n", shown.constData());
    if (outcome.removedSelf)
        std::printf("Removed the uninstaller %s\n", shown.constData());
    return outcome.ok() ? 0 : 1;
}
