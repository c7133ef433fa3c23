#include "AppController.h"

#include "ActionMenuData.h"
#include "DisplaySteps.h"
#include "ExecuteScript.h"
#include "FolderWalk.h"
#include "InstallFile.h"
#include "InstallJournal.h"
#include "InstallerOptions.h"
#include "PathBytes.h"
#include "PathText.h"
#include "UninstallRecord.h"
#include "WorkSteps.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isWorkType(int type) { return type == kInstallItemType || type == kExecuteScriptType; }

bool pathExists(const QString &path) {
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}
}  // namespace

AppController::AppController(const Package &package, Services services)
    : package_(package), services_(std::move(services)) {
    ToolLauncher *launcher = services_.launcher;
    if (!launcher) {
        ownLauncher_ = std::make_unique<ProcessLauncher>();
        launcher = ownLauncher_.get();
    }
    toolTask_ = std::make_unique<ToolTask>(package_.toolPath(), *launcher, services_.toolRunsAsRoot.value_or(geteuid() == 0));
}

AppController::~AppController() {
    installServer_.reset();  // joins the server thread before the steps go away
}

bool AppController::start() {
    requiredDiskSpace_ = 0;
    isInstalling_ = false;
    log_.open(package_.name(), services_.logDirectory);
    firstUpdate_ = true;
    didAuthenticate_ = false;
    uninstallerFileList_.clear();
    internetAvailable_ = services_.facts.internetAvailable();
    installHadError_ = false;
    userID_ = services_.facts.realUser();
    groupID_ = services_.facts.realGroup();

    QString error;
    std::optional<InstallScript> script = InstallScript::fromFile(package_.scriptPath(), &scriptStatus_, &error);
    if (scriptStatus_ == InstallScript::FileStatus::Missing) {
        // Says where it looked and how to name a package, so that a user who started the
        // program alone knows what it wants.
        quitWithAlert(QStringLiteral("Missing or invalid install script file.\n\nLooked for %1.\n\n"
                                     "Start the installer with --package PACKAGE, PACKAGE being the folder that "
                                     "holds Resources/installscript.plist.")
                          .arg(package_.scriptPath()),
                      kExitBadArguments);
        return false;
    }
    if (!script) {
        std::printf("Cannot read the install script: %s\n", qPrintable(error));
        std::fflush(stdout);
        exitCode_ = kExitBadArguments;
        return false;
    }
    script_ = *script;
    installVolume_ = QStringLiteral("/");
    installItemsPath_ = package_.itemsPath();
    services_.ui.setNextButtonDefault(script_.nextButtonDefault);
    services_.ui.setBrandingText(script_.brandingText);
    runningExitScript_ = false;

    installServer_ = std::make_unique<InstallServer>(*this, script_.requireAuthentication ? toolTask_.get() : nullptr,
                                                     services_.scriptPause);
    currentStepIndex_ = -1;
    // The launch script runs on the server thread like every script: the window is up and
    // answers, and Quit or a signal ends the script with its process group.
    const QString launchScript = package_.resource(QStringLiteral("launchscript.sh"));
    if (!launchScript.isEmpty()) {
        launching_ = true;
        ControlsState waiting;
        waiting.nextEnabled = false;
        services_.ui.setControls(waiting);
        const QString parameter = standardizePath(substituteVariables(script_.installerLaunchParameter));
        installServer_->doLaunchScriptThread(ScriptRequest{launchScript, parameter});
        return true;
    }
    return finishStart();
}

void AppController::launchScriptFinished(const QString &error) {
    launching_ = false;
    if (quitting_) {
        quitNow(QStringLiteral("Installation terminated on %1"));
        return;
    }
    if (!error.isEmpty()) {
        quitWithAlert(error, kExitRefused);
        return;
    }
    if (finishStart() && becameMain_)
        windowDidBecomeMain();
}

bool AppController::finishStart() {
    uninstallerPath_ = standardizePath(script_.uninstallerName);
    // A relative name would put the uninstaller wherever the installer was started from,
    // replacing what is there: refused like a relative "Install To".
    if (!uninstallerPath_.isEmpty() && !uninstallerPath_.startsWith(QLatin1Char('/'))) {
        logError(QStringLiteral("Invalid uninstaller path %1").arg(script_.uninstallerName));
        uninstallerPath_.clear();
    }
    if (!checkMinimumRequirements() || !checkDestinations() || !checkUninstallerPlace())
        return false;
    buildStepList();
    for (const auto &step : stepList_)
        services_.ui.prepareStep(*step);
    nextStepAction();
    return true;
}

void AppController::quitWithAlert(const QString &message, int exitCode) {
    // A start-up refusal ends the run at once: nothing was installed, so neither the quit
    // decision's uninstaller nor the exit script applies.
    exitCode_ = exitCode;
    quitting_ = true;
    AlertRequest alert{AlertRequest::Kind::StartupFailure, AlertRequest::Style::Critical,
                       QStringLiteral("Installer"), message, {QStringLiteral("Quit")}, false, {}};
    services_.prompt.show(alert, [this](int) {
        log_.append(QStringLiteral("Installation terminated on %1").arg(InstallLog::formatDate(QDateTime::currentDateTime())));
        services_.ui.quitApplication(exitCode_);
    });
}

bool AppController::checkMinimumRequirements() {
    SystemFacts &facts = services_.facts;
    if (script_.requireAdmin && !isAdministrator(facts.realUser(), facts.groups(), facts.adminGroups())) {
        quitWithAlert(QStringLiteral("This installer requires admin privileges to run."), kExitRefused);
        return false;
    }
    if (!script_.minimumOS.isEmpty()) {
        const QString system = facts.systemVersion();
        if (!system.isEmpty() && systemIsOlderThan(system, script_.minimumOS)) {
            quitWithAlert(QStringLiteral("This installer requires system version %1 or greater to run.").arg(script_.minimumOS),
                          kExitRefused);
            return false;
        }
    }
    return true;
}

bool AppController::checkUninstallerPlace() {
    // An uninstaller made with rights runs as root: whoever may rename a folder above it could put
    // their own program in its place while the administrator types the password.
    if (!script_.requireAuthentication || !script_.createUninstaller || uninstallerPath_.isEmpty())
        return true;
    const QString folder = QFileInfo(uninstallerPath_).path();
    const QString why = onlyRootMayChangePlace(pathToBytes(folder).toStdString());
    if (why.isEmpty())
        return true;
    quitWithAlert(QStringLiteral("The uninstaller cannot be placed at \"%1\": it runs with administrator rights, so it must sit "
                                 "where only the administrator may change every folder above it, but %2.")
                      .arg(printablePath(uninstallerPath_), why),
                  kExitRefused);
    return false;
}

bool AppController::checkDestinations() {
    // Items are never installed into "/" itself: the uninstaller could remove none of them. A
    // destination that is only the chosen volume may still become another volume's folder.
    for (const ActionDictionary &action : script_.actionList) {
        if (ActionMenuData::shared().actionStringToType(action.value(QStringLiteral("Action Type"))) != kInstallItemType)
            continue;
        const QString raw = actionString(action, QStringLiteral("Install To"));
        if (script_.chooseVolume && raw.contains(QLatin1String("%INSTALL_VOLUME%")))
            continue;
        if (standardizePath(substituteVariables(raw)) == QLatin1String("/")) {
            quitWithAlert(QStringLiteral("This installer would install \"%1\" into the root folder \"/\" itself, which is not allowed.")
                              .arg(actionString(action, QStringLiteral("File Path"))),
                          kExitRefused);
            return false;
        }
    }
    return true;
}

void AppController::windowDidBecomeMain() {
    if (launching_) {
        becameMain_ = true;  // checked once the launch script has let the installer start
        return;
    }
    if (!firstUpdate_ || quitting_ || stepList_.empty())
        return;
    if (!script_.chooseVolume) {
        const QString root = QStringLiteral("/");
        if (services_.facts.freeBytes(root) < requiredDiskSpace_) {
            exitCode_ = kExitRefused;
            quitting_ = true;
            AlertRequest alert{AlertRequest::Kind::DiskSpace, AlertRequest::Style::Warning, QStringLiteral("Disk Space Alert!"),
                               QStringLiteral("The disk \"%1\" does not have enough free space to install this software. "
                                              "This software requires %2 to install.")
                                   .arg(services_.facts.volumeDisplayName(root), formatDiskSpace(requiredDiskSpace_)),
                               {QStringLiteral("Quit")}, false, {}};
            services_.prompt.show(alert, [this](int) { services_.ui.quitApplication(exitCode_); });
            return;
        }
    }
    // The password is not asked yet: only when the installation starts (nextStepAction).
    firstUpdate_ = false;
}

void AppController::requestAuthorization() {
    if (authorizing_ || quitting_)
        return;
    if (toolTask_->isAuthenticated() || !installServer_) {
        didAuthenticate_ = toolTask_->isAuthenticated();
        return;
    }
    // The password is asked on the server thread: the window keeps painting, its buttons
    // disabled until the answer.
    authorizing_ = true;
    ControlsState waiting = controls_;
    waiting.nextEnabled = false;
    waiting.previousEnabled = false;
    services_.ui.setControls(waiting);
    const QString caution = authorizationCaution();
    if (!caution.isEmpty() && !cautionLogged_) {
        cautionLogged_ = true;
        log_.append(caution);
    }
    services_.ui.showWaitingForPassword(true, caution);
    installServer_->doAuthorizeThread();
}

QString AppController::authorizationCaution() const {
    if (!script_.requireAuthentication || !script_.keepSpecialModes)
        return {};
    return QStringLiteral("This package keeps special modes on what it installs for the administrator: set-user-ID and "
                          "set-group-ID bits, and write access for group and others. Its programs may then run with the "
                          "rights of their owner, the administrator included, and other users may change some of its files.");
}

void AppController::authorizationFinished(bool granted) {
    authorizing_ = false;
    services_.ui.showWaitingForPassword(false, QString());
    didAuthenticate_ = granted;
    if (quitting_)
        return;
    services_.ui.setControls(controls_);
    const bool next = pendingNext_;
    pendingNext_ = false;
    if (granted) {
        if (next)
            nextStepAction();
        return;
    }
    AuthorizationFailure failure = toolTask_->lastFailure();
    if (failure == AuthorizationFailure::None)
        failure = AuthorizationFailure::Refused;
    AlertRequest alert{AlertRequest::Kind::Authorization, AlertRequest::Style::Warning, QStringLiteral("Authorization"),
                       authorizationFailureText(failure), {QStringLiteral("OK")}, true, {}};
    services_.prompt.show(alert, [](int) {});
}

void AppController::buildStepList() {
    const ActionMenuData &actions = ActionMenuData::shared();
    int previousType = -1;
    bool sawWork = false;
    for (qsizetype i = 0; i < script_.actionList.size(); ++i) {
        const ActionDictionary &action = script_.actionList[i];
        const int t = actions.actionStringToType(action.value(QStringLiteral("Action Type")));
        if (isWorkType(t) && !sawWork) {
            sawWork = true;
            if (i == 0)
                appendStep(std::make_unique<WelcomeObject>(
                               ActionDictionary{{QStringLiteral("Action Type"), QStringLiteral("Default Welcome")},
                                                {QStringLiteral("Heading Title"), QStringLiteral("Welcome")}},
                               *this),
                           true, QStringLiteral("Introduction"));
            if (script_.chooseVolume)
                appendStep(std::make_unique<VolumeObject>(
                               ActionDictionary{{QStringLiteral("Action Type"), QStringLiteral("Select Volume")},
                                                {QStringLiteral("Heading Title"), QStringLiteral("Select a Destination")}},
                               *this),
                           true, QStringLiteral("Select Destination"));
        }
        if (t >= 0 && t <= kExecuteScriptType) {
            std::unique_ptr<StepObject> step;
            switch (t) {
            case kInstallItemType: step = std::make_unique<InstallObject>(action, *this); break;
            case kDisplayGraphicType: step = std::make_unique<ImageObject>(action, *this); break;
            case kDisplayReadMeType:
            case kDisplayLicenseType: step = std::make_unique<TextObject>(action, *this); break;
            case kDisplayHTMLType: step = std::make_unique<HtmlObject>(action, *this); break;
            case kDisplayMovieType: step = std::make_unique<MovieObject>(action, *this); break;
            default: step = std::make_unique<ScriptObject>(action, *this); break;
            }
            const bool newBullet = !(isWorkType(t) && isWorkType(previousType));
            const QVariant bullet = action.value(QStringLiteral("Bullet Title"));
            const QString title = bullet.typeId() == QMetaType::QString ? bullet.toString() : actions.actionTypeToTitle(t);
            appendStep(std::move(step), newBullet, title);
        }
        previousType = t;
    }
    if (stepList_.empty()) {
        appendStep(std::make_unique<WelcomeObject>(
                       ActionDictionary{{QStringLiteral("Action Type"), QStringLiteral("Default Welcome")},
                                        {QStringLiteral("Heading Title"), QStringLiteral("Welcome")}},
                       *this),
                   true, QStringLiteral("Introduction"));
    } else if (isWorkType(stepList_.back()->stepType())) {
        appendStep(std::make_unique<StepObject>(
                       ActionDictionary{{QStringLiteral("Action Type"), QStringLiteral("Finished")},
                                        {QStringLiteral("Heading Title"), QStringLiteral("Installation finished")}},
                       *this),
                   true, QStringLiteral("Finished"));
    }
}

void AppController::appendStep(std::unique_ptr<StepObject> step, bool newBullet, const QString &bulletTitle) {
    if (newBullet || bulletList_.empty())
        bulletList_.push_back(BulletObject{bulletTitle, false});
    step->setBulletIndex(int(bulletList_.size()) - 1);
    stepList_.push_back(std::move(step));
}

StepObject *AppController::currentStep() const {
    if (currentStepIndex_ < 0 || currentStepIndex_ >= int(stepList_.size()))
        return nullptr;
    return stepList_[size_t(currentStepIndex_)].get();
}

int AppController::nextStepType() const {
    const int next = currentStepIndex_ + 1;
    return next < int(stepList_.size()) ? stepList_[size_t(next)]->stepType() : -1;
}

void AppController::nextStepAction() {
    if (stepList_.empty() || quitting_)
        return;
    if (authorizing_) {
        pendingNext_ = true;
        return;
    }
    if (currentStepIndex_ < int(stepList_.size()) - 1) {
        // The rights are asked for when the installation starts (the next step is the first work
        // step), not before: the user reads the read me and the licence first. The tool's
        // session then does all of the run's privileged work under that one question.
        if (script_.requireAuthentication && !didAuthenticate_ && isWorkType(nextStepType())) {
            didAuthenticate_ = toolTask_->isAuthenticated();
            if (!didAuthenticate_) {
                pendingNext_ = true;
                requestAuthorization();
                return;
            }
        }
        if (currentStepIndex_ == -1)
            endStepFinished(0);
        else
            currentStep()->endStep(0);
        return;
    }
    if (currentDisplayStep_)
        currentDisplayStep_->cleanupDisplay();
    isInstalling_ = false;
    currentStep()->endStep(2);
}

int AppController::previousStepTarget() const {
    // Installs, scripts and the volume step are passed over; a work step that has begun is a wall:
    // going forward again from before it would run it a second time, outside the run's record.
    for (int i = currentStepIndex_ - 1; i >= 0 && i > lastWorkBegun_; --i) {
        const int type = stepList_[size_t(i)]->stepType();
        if (!isWorkType(type) && type != kSelectVolumeType)
            return i;
    }
    return -1;
}

void AppController::previousStepAction() {
    if (currentStepIndex_ > 0 && !quitting_ && previousStepTarget() >= 0)
        currentStep()->endStep(1);
}

void AppController::endStepFinished(int direction) {
    if (direction == 0) {
        if (currentStepIndex_ + 1 >= int(stepList_.size()))
            return;
        ++currentStepIndex_;
        if (isWorkType(currentStep()->stepType()))
            lastWorkBegun_ = currentStepIndex_;
        // A movie does not stay in the box under the work and finish steps: its last frame
        // would sit under "Installing..." and "Installation finished".
        if (currentDisplayStep_ && currentDisplayStep_->stepType() == kDisplayMovieType && !currentStep()->hasView()) {
            currentDisplayStep_->cleanupDisplay();
            currentDisplayStep_ = nullptr;
        }
        setControls();
        currentStep()->beginStep();
    } else if (direction == 1) {
        const int i = previousStepTarget();
        if (i < 0)
            return;
        currentStepIndex_ = i;
        StepObject *step = currentStep();
        if (step != currentDisplayStep_)
            step->beginStep();
        else
            services_.ui.setHeading(step->heading());  // its view is still shown; the heading was another step's
        setControls();
    } else {
        terminateInstaller();
    }
}

void AppController::toolThreadFinished() {
    if (quitting_)
        return;
    if (currentStepIndex_ < int(stepList_.size()) - 1) {
        nextStepAction();
        return;
    }
    workFinished();
}

void AppController::workFinished() {
    // The uninstaller goes in before the finish alert, so that the alert also tells of its
    // failure and nothing is left to do once it is shown.
    if (script_.createUninstaller && !uninstallerInstalled_) {
        finishAfterUninstaller_ = true;
        installTheUninstaller();
        return;
    }
    controls_.nextTitle = QStringLiteral("Quit");
    controls_.nextEnabled = true;
    controls_.previousEnabled = previousStepTarget() >= 0;
    controls_.progressShown = false;
    services_.ui.setControls(controls_);
    // Every install of the run is done: its journal goes now, so that the finish alert also tells
    // when it could not. A quit meanwhile waits for it once, as at the end of the run.
    if (!runHasEnded_) {
        if (toolKeepsJournal()) {
            if (!endingBeforeFinish_) {
                endingBeforeFinish_ = true;
                installServer_->doEndRunThread(runID_);
            }
            return;  // runEnded() comes back here
        }
        runHasEnded_ = true;
        QString error;
        if (!script_.requireAuthentication && !removeOwnJournal(&error))
            journalNotRemoved(error);
    }
    displayFinishedAlertSheet();
}

bool AppController::toolKeepsJournal() const {
    return script_.requireAuthentication && installServer_ && installServer_->sentInstallsToTool();
}

bool AppController::removeOwnJournal(QString *error) const {
    const InstallContext context = InstallContext::current();
    return InstallJournal(context.journalFolder, context.invoking.uid, runID_).remove(error);
}

void AppController::journalNotRemoved(const QString &error) {
    const QString warning = QStringLiteral("Warning: the journal of this run was not removed (a later run removes it): %1").arg(error);
    log_.append(warning);
    finishWarnings_ << warning;
}

void AppController::setControls() {
    StepObject *step = currentStep();
    const int a = step ? step->stepType() : -1;
    const int n = nextStepType();
    ControlsState c;
    if (isWorkType(n))
        c.nextTitle = QStringLiteral("Install");
    else if (n == -1 || n == kFinishedType)
        c.nextTitle = QStringLiteral("Quit");
    else
        c.nextTitle = QStringLiteral("Continue");
    if (isWorkType(a)) {
        c.nextEnabled = false;
        c.previousEnabled = false;
    } else {
        c.nextEnabled = true;
        c.previousEnabled = previousStepTarget() >= 0;
    }
    c.saveAndPrint = a == kDisplayReadMeType || a == kDisplayLicenseType;
    c.progressShown = isWorkType(a);
    controls_ = c;
    services_.ui.setControls(controls_);
    if (n == -1) {
        // The finish step shows the alert itself once the uninstaller is in place.
        if (installHadError_ && a != kFinishedType)
            displayFinishedAlertSheet();
        isInstalling_ = false;
    }
}

void AppController::setCurrentDisplay(StepObject &step) {
    if (currentDisplayStep_)
        currentDisplayStep_->cleanupDisplay();
    currentDisplayStep_ = &step;
    services_.ui.showStepView(step);
}

bool AppController::canSaveOrPrint() const {
    const StepObject *step = currentStep();
    return step && (step->stepType() == kDisplayReadMeType || step->stepType() == kDisplayLicenseType);
}

QString AppController::substituteVariables(const QString &text) const {
    QString s = text;
    const std::pair<QString, QString> placeholders[] = {
        {QStringLiteral("%INSTALL_VOLUME%"), installVolume_},
        {QStringLiteral("%INSTALLER_ITEMS%"), installItemsPath_},
        {QStringLiteral("%SELF%"), package_.path()},
    };
    for (const auto &[name, value] : placeholders) {
        qsizetype from = 0;
        for (qsizetype at; (at = s.indexOf(name, from)) >= 0;) {
            s.replace(at, name.size(), value);
            from = at + value.size();
        }
    }
    return s;
}

void AppController::logInstall(const QString &entry) { log_.append(entry); }

void AppController::logError(const QString &entry) {
    installHadError_ = true;
    std::printf("Installation error = %s\n", qPrintable(entry));
    std::fflush(stdout);
    logInstall(entry);
}

void AppController::uninstallLogEntry(const QString &path) {
    if (!uninstallerFileList_.contains(path))
        uninstallerFileList_.append(path);
}

void AppController::installThreadFinished(const QString &path, bool installed) {
    if (installed && !path.isEmpty() && !installedPaths_.contains(path))
        installedPaths_.append(path);
    // Only what this run wrote is recorded: an item that was kept, or whose install failed
    // before anything was written, belongs to the user, and the uninstaller would remove it.
    if (script_.createUninstaller && installed && !path.isEmpty() && pathExists(path))
        uninstallLogEntry(path);
    toolThreadFinished();
}

void AppController::installProgress(const QString &destination, qint64 bytesDone) {
    const auto *install = dynamic_cast<const InstallObject *>(currentStep());
    services_.ui.showInstallProgress(destination, bytesDone, install ? install->itemSize() : 0);
}

void AppController::scriptThreadFinished() {
    if (runningExitScript_) {
        runningExitScript_ = false;
        applicationShouldTerminate();
        return;
    }
    toolThreadFinished();
}

void AppController::displayFinishedAlertSheet() {
    if (finishAlertShowing_)
        return;
    finishAlertShowing_ = true;
    AlertRequest alert{AlertRequest::Kind::Finished, AlertRequest::Style::Informational, QString(),
                       QStringLiteral("The installation has successfully finished."),
                       {QStringLiteral("Quit"), QStringLiteral("Continue")}, true, {}};
    if (installHadError_) {
        alert.style = AlertRequest::Style::Critical;
        alert.message = QStringLiteral("The installation finished with errors. Check the installation log at %1 for more details.")
                            .arg(log_.path());
    }
    alert.details = finishDetails();
    services_.prompt.show(alert, [this](int button) {
        finishAlertShowing_ = false;
        isInstalling_ = false;
        if (button == 0)
            terminateInstaller();
    });
}

QString AppController::finishDetails() const {
    QStringList lines;
    constexpr int kShown = 8;
    if (!installedPaths_.isEmpty()) {
        lines << (installedPaths_.size() == 1 ? QStringLiteral("Installed:") : QStringLiteral("Installed %1 items:").arg(installedPaths_.size()));
        for (qsizetype i = 0; i < installedPaths_.size() && i < kShown; ++i)
            lines << QStringLiteral("  ") + installedPaths_[i];
        if (installedPaths_.size() > kShown)
            lines << QStringLiteral("  and %1 more (see the installation log)").arg(installedPaths_.size() - kShown);
    } else {
        lines << QStringLiteral("No item was installed.");
    }
    if (script_.createUninstaller && uninstallerInstalled_ && !uninstallerPath_.isEmpty() && pathExists(uninstallerPath_))
        lines << QStringLiteral("To remove it, open the uninstaller at %1.").arg(uninstallerPath_);
    lines << finishWarnings_;
    return lines.join(QLatin1Char('\n'));
}

void AppController::terminateInstaller() {
    isInstalling_ = false;
    const QString exitScript = package_.resource(QStringLiteral("exitscript.sh"));
    if (!exitScript.isEmpty() && installServer_ && !runningExitScript_) {
        const QString parameter = standardizePath(substituteVariables(script_.installerExitParameter));
        runningExitScript_ = true;
        installServer_->doScriptThread(ScriptRequest{exitScript, parameter});
        return;
    }
    if (!runningExitScript_)
        applicationShouldTerminate();
}

void AppController::installTheUninstaller() {
    if (uninstallerRequested_)
        return;
    uninstallerRequested_ = true;
    const QString name = QFileInfo(uninstallerPath_).fileName();
    const QString source = package_.resource(name);
    if (uninstallerPath_.isEmpty() || name.isEmpty() || source.isEmpty() || !installServer_) {
        if (!uninstallerPath_.isEmpty() || script_.uninstallerName.isEmpty())  // else refused at start
            logError(QStringLiteral("The uninstaller \"%1\" is missing from the installer package.").arg(name));
        uninstallerInstalled_ = true;
        afterUninstaller();
        return;
    }
    // Something at the uninstaller's place that is not an earlier uninstaller (one with a record)
    // is the user's: asked about like an item, never replaced unasked.
    struct stat st;
    const QByteArray place = QFile::encodeName(uninstallerPath_);
    if (lstat(place.constData(), &st) == 0 &&
        !(S_ISDIR(st.st_mode) && pathExists(UninstallRecord::pathIn(uninstallerPath_)))) {
        const QString message =
            S_ISDIR(st.st_mode)
                ? QStringLiteral("The folder \"%1\" already exists. Replace it? (All contents of this folder will be replaced also.)")
                : QStringLiteral("The file \"%1\" already exists. Replace it?");
        AlertRequest alert{AlertRequest::Kind::Replace, AlertRequest::Style::Warning, QString(),
                           message.arg(printablePath(uninstallerPath_)), {QStringLiteral("Replace"), QStringLiteral("Don't Replace")}, true, {}};
        services_.prompt.show(alert, [this, source, name](int button) {
            if (button == 0) {
                sendUninstallerRequest(source);
                return;
            }
            logError(QStringLiteral("\"%1\" at \"%2\" already exists and was not replaced; no uninstaller was installed.")
                         .arg(name, QFileInfo(uninstallerPath_).path()));
            uninstallerInstalled_ = true;
            afterUninstaller();
        });
        return;
    }
    sendUninstallerRequest(source);
}

void AppController::sendUninstallerRequest(const QString &source) {
    InstallRequest request;
    request.filePath = source;
    request.installTo = QFileInfo(uninstallerPath_).path();
    request.replace = 1;
    request.runningAsRoot = script_.requireAuthentication;
    request.userID = userID_;
    request.groupID = groupID_;
    request.isUninstaller = true;
    request.runID = runID_;
    // The install routine writes the record into the uninstaller from the run's journal of what
    // was created (with rights, as root, so that the user cannot edit it).
    request.installerLogPath = log_.path();
    request.uninstallerLaunchParameter = script_.uninstallerLaunchParameter;
    request.uninstallerExitParameter = script_.uninstallerExitParameter;
    installServer_->doInstallThread(request);
}

void AppController::installThreadFinishedWithUninstaller() {
    uninstallerInstalled_ = true;
    afterUninstaller();
}

void AppController::afterUninstaller() {
    const bool finish = finishAfterUninstaller_;
    finishAfterUninstaller_ = false;
    if (finish && !quitting_)
        workFinished();
    else
        applicationShouldTerminate();
}

void AppController::stopWork() {
    if (endingRun_ || endingBeforeFinish_)
        return;  // the run's last request (its end) is not dropped
    if (installServer_ && installServer_->busy()) {
        terminated_ = true;
        installServer_->stopCurrent();
    }
}

void AppController::runEnded(const QString &error) {
    runHasEnded_ = true;
    if (!error.isEmpty())
        journalNotRemoved(error);
    if (endingBeforeFinish_) {
        endingBeforeFinish_ = false;
        if (!endingRun_ && !quitting_) {
            workFinished();
            return;
        }
    }
    if (endingRun_)
        quitNow(endingEntryFormat_);
}

void AppController::terminateNow() {
    if (endingRun_ || endingBeforeFinish_) {  // all is done but the journal's removal: quit without it
        if (!endingRun_) {
            endingRun_ = true;
            endingEntryFormat_ = QStringLiteral("Installation finished on %1");
        }
        quitNow(endingEntryFormat_);
        return;
    }
    if (terminateRequested_) {
        terminated_ = true;
        quitNow(QStringLiteral("Installation terminated on %1"));
        return;
    }
    terminateRequested_ = true;
    terminated_ = true;
    if (exitCode_ == 0)
        exitCode_ = kExitFailed;
    isInstalling_ = false;
    quitting_ = true;
    runningExitScript_ = false;
    pendingNext_ = false;
    if (installServer_)
        installServer_->stopCurrent();
    if (launching_)
        return;  // the stopped launch script's completion ends the run: nothing was installed
    if (script_.createUninstaller && !uninstallerInstalled_ && scriptStatus_ == InstallScript::FileStatus::Read && installServer_)
        installTheUninstaller();
    else
        quitNow(QStringLiteral("Installation terminated on %1"));
}

void AppController::applicationShouldTerminate() {
    if (endingRun_ || endingBeforeFinish_) {  // the first quit waits for the journal's removal, a second does not
        quitting_ = true;
        quitNow(endingRun_ ? endingEntryFormat_ : QStringLiteral("Installation finished on %1"));
        return;
    }
    if (isInstalling_) {
        AlertRequest alert{AlertRequest::Kind::QuitConfirmation, AlertRequest::Style::Warning, QStringLiteral("Alert"),
                           QStringLiteral("Are you sure you want to quit? Stopping the Installer now may leave your "
                                          "system in an unstable state."),
                           {QStringLiteral("Quit"), QStringLiteral("Continue")}, false, {}};
        services_.prompt.show(alert, [this](int button) {
            if (button != 0)
                return;
            isInstalling_ = false;
            quitting_ = true;
            stopWork();
            terminated_ = true;
            if (script_.createUninstaller && !uninstallerInstalled_)
                installTheUninstaller();
            else
                quitNow(QStringLiteral("Installation terminated on %1"));
        });
        return;
    }
    quitting_ = true;
    // Quitting while a script or the tool still runs (a hanging exit script) ends it.
    stopWork();
    if (launching_)
        return;  // the stopped launch script's completion quits
    if (script_.createUninstaller && !uninstallerInstalled_)
        installTheUninstaller();
    else
        quitNow(QStringLiteral("Installation finished on %1"));
}

void AppController::quitNow(const QString &entryFormat) {
    if (quitDone_)
        return;
    // The run's journal is of no more use: the uninstaller took it into its record, or there is
    // none. With rights it is root's: the tool session that served the run removes it once the
    // run's last request has replied, and the quit waits for that (a second stop does not).
    if (toolKeepsJournal() && !endingRun_ && !runHasEnded_) {
        endingRun_ = true;
        endingEntryFormat_ = entryFormat;
        if (!endingBeforeFinish_)  // else the end already asked for is waited for
            installServer_->doEndRunThread(runID_);
        return;
    }
    quitDone_ = true;
    if (!script_.requireAuthentication)
        removeOwnJournal(nullptr);
    log_.append((terminated_ ? QStringLiteral("Installation terminated on %1") : entryFormat).arg(InstallLog::formatDate(QDateTime::currentDateTime())));
    // An installation that was stopped or had errors did not succeed.
    if ((installHadError_ || terminated_) && exitCode_ == 0)
        exitCode_ = kExitFailed;
    services_.ui.quitApplication(exitCode_);
}
