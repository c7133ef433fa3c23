// bench/run install: installing a tree of 10,000 small files with the install routine against
// `cp -a` of the same tree, in one run on the same file system. Each is run three times, in
// turns, into a fresh destination; the best time of each counts. Prints "install ratio R".
#include "InstallFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

void makeTree(const QString &root) {
    if (QFileInfo::exists(root + QStringLiteral("/.complete")))
        return;
    QDir(root).removeRecursively();
    // 100 folders of 100 files, 100 bytes to 4 KiB each.
    for (int d = 0; d < 100; ++d) {
        const QString dir = root + QStringLiteral("/Library/group%1").arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int f = 0; f < 100; ++f) {
            QFile file(dir + QStringLiteral("/item%1.dat").arg(f, 3, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                std::exit(1);
            file.write(QByteArray(100 + (d * 100 + f) * 37 % 4000, char('a' + f % 26)));
        }
    }
    QFile(root + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
}

double timeOurs(const QString &source, const QString &dest) {
    QDir(dest).removeRecursively();
    InstallRequest request;
    request.filePath = source;
    request.installTo = dest;
    request.userID = getuid();
    request.groupID = getgid();
    // As in a real run: what the install creates is journaled for the uninstaller's record.
    request.runID = InstallRequest::newRunID();
    QElapsedTimer timer;
    timer.start();
    const QString error = installFile(request);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "install failed: %s\n", qPrintable(error));
        std::exit(1);
    }
    return seconds;
}

double timeCp(const QString &source, const QString &dest) {
    QDir(dest).removeRecursively();
    QDir().mkpath(dest);
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source, dest + QLatin1Char('/')});
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (status != 0)
        std::exit(1);
    return seconds;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: installer_bench WORKDIR\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    qputenv("SRK_INSTALL_JOURNAL_DIR", QFile::encodeName(work + QStringLiteral("/journal")));
    const QString tree = work + QStringLiteral("/tree");
    makeTree(tree);
    const QString source = tree + QStringLiteral("/Library");
    double ours = 1e9, cp = 1e9;
    for (int round = 0; round < 3; ++round) {
        ours = std::min(ours, timeOurs(source, work + QStringLiteral("/ours")));
        cp = std::min(cp, timeCp(source, work + QStringLiteral("/cp")));
    }
    QDir(work + QStringLiteral("/ours")).removeRecursively();
    QDir(work + QStringLiteral("/cp")).removeRecursively();
    QDir(work + QStringLiteral("/journal")).removeRecursively();
    std::printf("install routine %.3f s, cp -a %.3f s (10,000 files)\n", ours, cp);
    std::printf("install ratio %.2f\n", ours / cp);
    return 0;
}
