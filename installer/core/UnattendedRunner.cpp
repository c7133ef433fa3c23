// The unattended run: the same controller, steps, install server and tool as the window, with
// the questions answered from the command line and every step and error printed.
#include "UnattendedRunner.h"

#include "AppController.h"
#include "DisplaySteps.h"
#include "StorageInfoVolumeSource.h"
#include "TerminationSignals.h"
#include "VolumeSelection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

class ConsoleRun : public InstallerUi, public Prompt {
public:
    explicit ConsoleRun(const InstallerOptions &options) : options_(options) {}
    void attach(AppController *controller) { controller_ = controller; }

    void showStepView(StepObject &) override {}
    void cleanupStepView(StepObject &) override {}
    void setHeading(const QString &heading) override {
        if (!heading.isEmpty() && heading != lastHeading_)
            say(QStringLiteral("== %1").arg(heading));
        lastHeading_ = heading;
    }
    void setProgressName(const QString &name) override { say(QStringLiteral("   %1").arg(name)); }
    void setNextButtonDefault(bool) override {}

    // A display step goes on by itself once it is current (a licence asks first).
    void setControls(const ControlsState &) override {
        const StepObject *step = controller_->currentStep();
        if (!step || nextPending_ || controller_->quitting())
            return;
        const int type = step->stepType();
        if ((type >= kDisplayGraphicType && type <= kDisplayMovieType) || type == kWelcomeType) {
            nextPending_ = true;
            // Only this step is moved on: by the time the timer fires the controller may have
            // moved on itself (after the authorization), and a work step must not be skipped.
            QTimer::singleShot(0, [this, step] {
                nextPending_ = false;
                if (!controller_->quitting() && controller_->currentStep() == step)
                    controller_->nextStepAction();
            });
        }
    }

    void runVolumeChooser(VolumeObject &) override {
        const QString wanted = QDir::cleanPath(QFileInfo(options_.volume.isEmpty() ? QStringLiteral("/") : options_.volume).absoluteFilePath());
        StorageInfoVolumeSource source;
        VolumeSelection selection(source, controller_->requiredDiskSpace(), controller_->requireBoot());
        int index = -1;
        for (int i = 0; i < selection.cells().size(); ++i) {
            if (QDir::cleanPath(selection.cells()[i].volumePath) == wanted)
                index = i;
        }
        if (index < 0) {
            say(QStringLiteral("The volume \"%1\" is not a writable mounted volume.").arg(wanted));
            finish(kExitRefused);
            return;
        }
        const VolumeSelection::Outcome outcome = selection.select(index);
        say(outcome.message);
        if (!outcome.okEnabled) {
            finish(kExitRefused);
            return;
        }
        if (!outcome.installVolume.isEmpty())
            controller_->setInstallVolume(outcome.installVolume);
        QTimer::singleShot(0, [this] { controller_->nextStepAction(); });
    }

    void quitApplication(int exitCode) override { finish(exitCode); }

    // The agent asks on the terminal or the desktop; what the administrator must know about the
    // package comes first, on standard error, where it is seen even when the output is kept.
    void showWaitingForPassword(bool waiting, const QString &caution) override {
        if (!waiting || caution.isEmpty())
            return;
        std::fprintf(stderr, "installer: %s\n", qPrintable(caution));
        std::fflush(stderr);
    }

    void show(const AlertRequest &alert, std::function<void(int)> done) override {
        switch (alert.kind) {
        case AlertRequest::Kind::License:
            if (!options_.acceptLicense) {
                say(QStringLiteral("The licence was not accepted (use --accept-license)."));
                controller_->logInstall(QStringLiteral("Installation terminated on %1")
                                            .arg(InstallLog::formatDate(QDateTime::currentDateTime())));
                finish(kExitRefused);
                return;
            }
            say(QStringLiteral("Licence accepted."));
            done(0);
            return;
        case AlertRequest::Kind::Authorization:
            // Nobody is there to try again: the run ends.
            say(alert.message);
            controller_->logInstall(QStringLiteral("Installation terminated on %1")
                                        .arg(InstallLog::formatDate(QDateTime::currentDateTime())));
            finish(kExitFailed);
            return;
        case AlertRequest::Kind::Replace:
            say(alert.message + (options_.replace ? QStringLiteral(" Replacing.") : QStringLiteral(" Not replacing (use --replace).")));
            done(options_.replace ? 0 : 1);
            return;
        default:
            say(alert.message);
            if (!alert.details.isEmpty())
                say(alert.details);
            done(0);
        }
    }

    void finish(int exitCode) {
        if (finished_)
            return;
        finished_ = true;
        exitCode_ = exitCode;
        QCoreApplication::exit(exitCode);
    }
    bool finished() const { return finished_; }
    int exitCode() const { return exitCode_; }

    static void say(const QString &text) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    }

private:
    const InstallerOptions &options_;
    AppController *controller_ = nullptr;
    QString lastHeading_;
    bool nextPending_ = false;
    bool finished_ = false;
    int exitCode_ = 0;
};

}  // namespace

int runUnattended(const InstallerOptions &options) {
    const Package package = options.packagePath.isEmpty() ? Package::ofRunningProgram() : Package(options.packagePath);
    if (!QFileInfo(package.scriptPath()).isFile()) {
        std::fprintf(stderr, "installer: no install script at %s\n", qPrintable(package.scriptPath()));
        return kExitBadArguments;
    }
    ConsoleRun run(options);
    AppController controller(package, AppController::Services{run, run});
    run.attach(&controller);
    ConsoleRun::say(QStringLiteral("Installing %1").arg(package.displayName()));
    // SIGTERM and SIGINT stop the running script or tool and end the run, logged as terminated.
    // Installed before start(): the launch script already runs then, and may hang.
    TerminationSignals stopOnSignal([&] {
        ConsoleRun::say(QStringLiteral("Stopping the installation."));
        controller.terminateNow();
    });
    const bool started = controller.start();
    if (run.finished())
        return run.exitCode();
    if (!started) {
        if (controller.scriptStatus() != InstallScript::FileStatus::Read) {
            std::fprintf(stderr, "installer: the install script %s cannot be read\n", qPrintable(package.scriptPath()));
            return kExitBadArguments;
        }
        return controller.exitCode() ? controller.exitCode() : kExitRefused;
    }
    if (!options.volume.isEmpty() && !controller.chooseVolume())
        ConsoleRun::say(QStringLiteral("--volume is ignored: this installer does not choose a volume."));
    controller.windowDidBecomeMain();
    if (run.finished())
        return run.exitCode();
    const int status = QCoreApplication::exec();
    ConsoleRun::say(QStringLiteral("Log: %1").arg(controller.installLogPath()));
    return run.finished() ? run.exitCode() : status;
}
