// Mavlet: converts audio files and folders into AAC audio in MPEG-4 files, keeping their tags.
// With --convert, --dump-tags, --help or --version it works without a window (see MavletCommand.h); otherwise it
// opens a converter window, and the files and folders given are converted as one batch. A second
// Mavlet started while one runs hands its files to the running one and ends.
#include "CAACApplication.h"
#include "DesktopPalette.h"
#include "MavletCommand.h"
#include "SrkWindowIcon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    if (IsMavletCommand(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Mavlet"));
        QTextStream out(stdout), err(stderr);
        // The arguments as the bytes they are: a file name need not be UTF-8.
        return RunMavletCommand(std::vector<std::string>(argv + 1, argv + argc), out, err);
    }

    QApplication app(argc, argv);   // takes its own options (-platform, …) out of argv
    QApplication::setApplicationName(QStringLiteral("Mavlet"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.soundrake.Mavlet"));
    QApplication::setWindowIcon(SrkProgram::windowIcon(QStringLiteral("io.github.soundrake.Mavlet")));
    // Light or dark, as the desktop asks.
    desktop_palette::follow(app);
    std::vector<std::string> documents;
    std::string bad;
    if (!DocumentArguments(std::vector<std::string>(argv + 1, argv + argc), &documents, &bad)) {
        QTextStream err(stderr);
        return MavletUsage(err, QStringLiteral("unknown option ") + QString::fromLocal8Bit(bad.c_str()));
    }
    if (CAACApplication::HandOverToRunningInstance(documents))
        return 0;

    int status = 0;
    {
        CAACApplication mavlet;
        mavlet.StartServer();
        mavlet.SetStartupDocuments(documents);
        status = mavlet.Run();
    }
    return status;
}
