// Mavlet: converts audio files and folders into AAC audio in MPEG-4 files, keeping their tags.
// With --convert or --dump-tags it works without a window (see MavletCommand.h); otherwise it
// opens a converter window, and the files and folders given are converted as one batch. A second
// Mavlet started while one runs hands its files to the running one and ends.
#include "CAACApplication.h"
#include "MavletCommand.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    if (IsMavletCommand(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Mavlet"));
        QStringList args = core.arguments();
        args.removeFirst();
        QTextStream out(stdout), err(stderr);
        return RunMavletCommand(args, out, err);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mavlet"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.soundrake.Mavlet"));
    QStringList documents = app.arguments();
    documents.removeFirst();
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
