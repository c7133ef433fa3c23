// The window side of the installer program: the application, the window, the controller.
#include "InstallerWindowEntry.h"

#include "AppController.h"
#include "AppWindow.h"
#include "DesktopPalette.h"
#include "InstallerWindow.h"
#include "SrkWindowIcon.h"
#include "TerminationSignals.h"
#include "WindowPrompt.h"

#include <QApplication>
#include <QTimer>

int runInstallerWindow(int &argc, char **argv, const InstallerOptions &options) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("installer"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.soundrake.Installer"));
    QApplication::setWindowIcon(SrkProgram::windowIcon(QStringLiteral("io.github.soundrake.Installer")));
    // Light or dark, as the desktop asks.
    desktop_palette::follow(app);
    const Package package(options.packagePath.isEmpty() ? Package::ofRunningProgram().path() : options.packagePath);
    InstallerWindow ui;
    WindowPrompt prompt;
    prompt.setWindow(ui.window());
    AppController controller(package, AppController::Services{ui, prompt});
    ui.setController(&controller);
    bool firstActivation = true;
    ui.window()->onBecameActive = [&] {
        if (!firstActivation) return;
        firstActivation = false;
        controller.windowDidBecomeMain();
    };
    // SIGTERM and SIGINT end the run as a confirmed Quit would, without asking; from the start,
    // as the launch script runs (on the server thread) while the window is shown.
    TerminationSignals stopOnSignal([&controller] { controller.terminateNow(); });
    controller.start();
    if (const auto code = ui.quitRequested()) return *code;
    ui.window()->show();
    // Without a window manager the window may never become active; it counts as main once shown.
    QTimer::singleShot(0, ui.window(), ui.window()->onBecameActive);
    const int status = app.exec();
    return ui.quitRequested().value_or(status);
}
