// The installer program: the unattended run without a window, else the window (when this build
// has one).
#include "InstallerOptions.h"
#include "SrkProgramInfo.h"
#include "UnattendedRunner.h"
#ifdef INSTALLER_HAS_WINDOW
#include "InstallerWindowEntry.h"
#endif

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto options = InstallerOptions::parse(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "installer: %s\n%s", qPrintable(error), qPrintable(InstallerOptions::usage()));
        return kExitBadArguments;
    }
    if (options->help) {
        std::fputs(qPrintable(InstallerOptions::helpText()), stdout);
        return 0;
    }
    if (options->version) {
        std::fputs(SrkProgram::versionText("installer").c_str(), stdout);
        return 0;
    }
    if (options->unattended) {
        QCoreApplication app(argc, argv);
        return runUnattended(*options);
    }
#ifdef INSTALLER_HAS_WINDOW
    return runInstallerWindow(argc, argv, *options);
#else
    std::fprintf(stderr, "installer: this build has no window; use --unattended\n");
    return kExitBadArguments;
#endif
}
