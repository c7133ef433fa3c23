// Soundrake: a browser and auditioner for libraries of audio samples.
// With a command-line option it answers without opening a window (for scripts and checks).
#include "BrowserDelegate.h"
#include "CommandLine.h"
#include "DesktopPalette.h"
#include "DesktopServices.h"
#include "OpenPaths.h"
#include "QtDesktopServices.h"
#include "QtPrompter.h"
#include "SrkProgramInfo.h"
#include "SrkWindowIcon.h"
#include "SrkUtils.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv) {
    // Decided before any QApplication, which needs a display: an option of ours (or a wrong
    // one, or -h) is answered on the terminal; Qt's own options and a path open the window.
    const bool commandLine = argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0' &&
                             SrkProgram::qtOptionLength(argv[1]) == 0;
    if (commandLine) {
        QCoreApplication core(argc, argv);
        // The arguments as their bytes: a file name that is not UTF-8 stays the real name.
        QStringList args;
        for (int i = 1; i < argc; ++i)
            args.append(SrkUtils::pathFromNative(argv[i]));
        QFile out, err;
        out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
        err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
        return runSoundrakeCommand(args, out, err);
    }

    QApplication app(argc, argv);  // takes its own options (-platform, …) out of argv
    // Every folder or audio file given (the desktop's "Open With" passes all it has), as the
    // bytes of their names.
    QStringList openPaths;
    for (int i = 1; i < argc; ++i)
        openPaths.append(SrkUtils::pathFromNative(argv[i]));
    QApplication::setApplicationName(QStringLiteral("Soundrake"));
    QApplication::setQuitOnLastWindowClosed(true);
    // The desktop entry and icon of an installed Soundrake share this name; the desktop
    // matches the window to its entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.soundrake.Soundrake"));
    QApplication::setApplicationVersion(QStringLiteral(SRK_VERSION));
    QApplication::setWindowIcon(SrkProgram::windowIcon(QStringLiteral("io.github.soundrake.Soundrake")));
    // Light or dark, as the desktop asks.
    desktop_palette::follow(app);

    QtPrompter prompter;
    Prompter::setShared(&prompter);
    QtDesktopServices desktop;
    DesktopServices::setShared(&desktop);

    int status = 0;
    {
        BrowserDelegate controller;
        // The first folder or audio file given that can be opened is shown in place of the
        // start-up folder; the ones that cannot are named here and in an alert.
        if (!openPaths.isEmpty()) {
            const OpenPaths chosen = chooseOpenPath(openPaths);
            for (const QString &line : chosen.unopenable)
                std::fprintf(stderr, "Soundrake: cannot open %s\n", SrkUtils::nativePath(line).c_str());
            controller.setOpenPaths(openPaths);
        }
        prompter.setParentWindow(controller.window());
        controller.awakeFromNib();
        status = app.exec();
    }
    Prompter::setShared(nullptr);
    DesktopServices::setShared(nullptr);
    return status;
}
