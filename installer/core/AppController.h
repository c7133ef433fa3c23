#pragma once
// The installer's controller: reads the install script, checks the requirements, builds the step
// list and the outline, walks the steps, sends installs and scripts to the install server, keeps
// the log and the uninstaller's record, and decides about quitting. No widgets: the window (or the
// unattended run) plugs in through InstallerUi and Prompt. Main thread only.
#include "BulletObject.h"
#include "InstallLog.h"
#include "InstallScript.h"
#include "InstallServer.h"
#include "InstallerUi.h"
#include "Package.h"
#include "Prompt.h"
#include "StepObject.h"
#include "SystemFacts.h"
#include "ToolTask.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class AppController : public InstallServerHost {
public:
    struct Services {
        InstallerUi &ui;
        Prompt &prompt;
        SystemFacts &facts = SystemFacts::current();
        // Starts installtool (pkexec or direct); tests pass a recording double.
        ToolLauncher *launcher = nullptr;  // nullptr: the real ProcessLauncher
        QString logDirectory = InstallLog::directory();
        std::chrono::milliseconds scriptPause = std::chrono::milliseconds(500);
        // Whether installtool starts directly (the installer runs as root) or through pkexec;
        // nothing: decided by the effective user.
        std::optional<bool> toolRunsAsRoot = std::nullopt;
    };

    AppController(const Package &package, Services services);
    ~AppController() override;

    // The start-up sequence: opens the log, reads the script (alerts and quits when it is missing;
    // an unreadable script leaves an empty window), starts the launch script on the server
    // thread, and once it succeeded checks the requirements, builds the step list and shows the
    // first step. Returns false when the installer is quitting or stays empty.
    bool start();
    // Whether the launch script is still running (start() has returned, the steps are not there).
    bool launching() const { return launching_; }
    void launchScriptFinished(const QString &error) override;
    // The window became main: the first time, checks the free space of "/" (without a volume
    // step). The rights are asked for later, when the installation starts (nextStepAction, on
    // the server thread; the buttons are disabled until the answer comes).
    void windowDidBecomeMain();
    // Whether the rights are being asked for right now.
    bool authorizing() const { return authorizing_; }
    void authorizationFinished(bool granted) override;

    // --- The step machine ---
    void nextStepAction();
    void previousStepAction();
    // Where Previous goes: the nearest earlier step that is not an install, a script or the
    // volume step, and not before a work step that has begun; -1 for none.
    int previousStepTarget() const;
    // A step agrees to be left: 0 forward, 1 back, 2 quit.
    void endStepFinished(int direction);
    // An install or script step has completed (or the finished step began).
    void toolThreadFinished();
    // Type of the step after the current one, -1 when the current step is the last.
    int nextStepType() const;
    void setControls();
    // A display step's view fills the content box; the previous display step cleans up.
    void setCurrentDisplay(StepObject &step);
    StepObject *currentDisplayStep() const { return currentDisplayStep_; }
    StepObject *currentStep() const;
    const ControlsState &controls() const { return controls_; }

    // "%INSTALL_VOLUME%", "%INSTALLER_ITEMS%", "%SELF%", left to right, each replaced once per
    // occurrence (the search goes on after the inserted text).
    QString substituteVariables(const QString &text) const;

    // --- Log, record, finishing, quitting ---
    void logInstall(const QString &entry) override;
    void logError(const QString &entry) override;
    // Records a path this run wrote (no duplicates).
    void uninstallLogEntry(const QString &path);
    void installThreadFinished(const QString &path, bool installed) override;
    void installThreadFinishedWithUninstaller() override;
    void scriptThreadFinished() override;
    void installProgress(const QString &destination, qint64 bytesDone) override;
    void runEnded(const QString &error) override;
    void displayFinishedAlertSheet();
    // What the finish alert says below its message: where the items went, where the uninstaller is.
    QString finishDetails() const;
    // Runs the exit script if there is one, then quits.
    void terminateInstaller();
    void installTheUninstaller();
    // The quit decision (window closed, Quit chosen): may ask first while installing, may install
    // the uninstaller first; ends with ui.quitApplication() when the quit goes through.
    void applicationShouldTerminate();
    // A signal (SIGTERM, SIGINT) or the window system asks the installer to end now: the running
    // script or tool is stopped, the uninstaller goes in when it has to, "Installation terminated
    // on ..." is logged, and the installer quits. A second call quits at once.
    void terminateNow();
    // --- Accessors for the steps, the window and the other parts ---
    const Package &package() const { return package_; }
    const InstallScript &script() const { return script_; }
    InstallerUi &ui() const { return services_.ui; }
    Prompt &prompt() const { return services_.prompt; }
    SystemFacts &facts() const { return services_.facts; }
    const std::vector<std::unique_ptr<StepObject>> &stepList() const { return stepList_; }
    std::vector<BulletObject> &bulletList() { return bulletList_; }
    int currentStepIndex() const { return currentStepIndex_; }
    bool preloadStepData() const { return true; }
    const QString &minimumOS() const { return script_.minimumOS; }
    bool chooseVolume() const { return script_.chooseVolume; }
    bool requireBoot() const { return script_.requireBoot; }
    bool requireAdmin() const { return script_.requireAdmin; }
    bool requireAuthentication() const { return script_.requireAuthentication; }
    // Items installed for root keep set-id bits and write access for others: the authorization
    // question must say so when this is true.
    bool keepSpecialModes() const { return script_.keepSpecialModes; }
    // What the administrator must know before typing the password for this package ("" for
    // nothing): shown while the password is asked, logged, and printed by the unattended run.
    QString authorizationCaution() const;
    bool internetAvailable() const { return internetAvailable_; }
    bool createUninstaller() const { return script_.createUninstaller; }
    const QString &installItemsPath() const { return installItemsPath_; }
    const QString &installVolume() const { return installVolume_; }
    void setInstallVolume(const QString &volume) { installVolume_ = volume; }
    const QString &uninstallerPath() const { return uninstallerPath_; }
    const QString &installLogPath() const { return log_.path(); }
    bool isInstalling() const { return isInstalling_; }
    void setIsInstalling(bool installing) { isInstalling_ = installing; }
    bool uninstallerInstalled() const { return uninstallerInstalled_; }
    void setUninstallerInstalled(bool installed) { uninstallerInstalled_ = installed; }
    bool installHadError() const { return installHadError_; }
    bool didAuthenticate() const { return didAuthenticate_; }
    const QStringList &uninstallerFileList() const { return uninstallerFileList_; }
    uid_t getUserID() const { return userID_; }
    // Names this run in every install request: the journal of what it created is kept under it.
    const QString &runID() const { return runID_; }
    gid_t getGroupID() const { return groupID_; }
    quint64 requiredDiskSpace() const { return requiredDiskSpace_; }
    void addToRequiredDiskSpace(quint64 bytes) { requiredDiskSpace_ += bytes; }
    InstallServer *installServer() const { return installServer_.get(); }
    ToolTask &toolTask() const { return *toolTask_; }
    // Whether Save and Print apply (the current step is a read me or a licence).
    bool canSaveOrPrint() const;
    // The status the application should end with (unattended runs report it): 0, or 1 when an
    // error was logged, 2 without a readable script, 3 when a start-up check refused.
    int exitCode() const { return exitCode_; }
    // How reading the install script went (start()).
    InstallScript::FileStatus scriptStatus() const { return scriptStatus_; }
    // The quit has been decided; completions no longer move the steps on.
    bool quitting() const { return quitting_; }

private:
    // Whether the run's journal is root's, kept by the tool session that served its installs:
    // that session removes it when asked (doEndRunThread), once its earlier requests replied.
    bool toolKeepsJournal() const;
    // Removes the run's journal this process keeps (a run without rights). False with `error`
    // when it stays.
    bool removeOwnJournal(QString *error) const;
    void journalNotRemoved(const QString &error);  // logged, and shown in the finish alert
    void quitWithAlert(const QString &message, int exitCode);
    // After the launch script: the remaining start-up checks, the step list and the first step.
    bool finishStart();
    bool checkMinimumRequirements();
    // Refuses (alert, quit) an install action whose destination is "/" itself.
    bool checkDestinations();
    // Refuses (alert, quit) an uninstaller made with rights where someone other than root may
    // change a folder above it.
    bool checkUninstallerPlace();
    // Sends the install server the uninstaller's install request (source: the package's copy).
    void sendUninstallerRequest(const QString &source);
    void buildStepList();
    void appendStep(std::unique_ptr<StepObject> step, bool newBullet, const QString &bulletTitle);
    bool obtainAuthorization();
    void quitNow(const QString &entryFormat);
    void requestAuthorization();
    // The run's work is done (or the finish step began): the uninstaller first, then the alert.
    void workFinished();
    void afterUninstaller();
    // Stops the request the server is running; the quit then counts as a termination.
    void stopWork();
    Package package_;
    Services services_;
    InstallScript script_;
    InstallLog log_;
    std::unique_ptr<ToolLauncher> ownLauncher_;
    std::unique_ptr<ToolTask> toolTask_;
    std::unique_ptr<InstallServer> installServer_;
    std::vector<std::unique_ptr<StepObject>> stepList_;
    std::vector<BulletObject> bulletList_;
    ControlsState controls_;
    QString installVolume_ = QStringLiteral("/");
    QString installItemsPath_;
    QString uninstallerPath_;
    QStringList uninstallerFileList_;
    QStringList installedPaths_;  // every item this run installed, in order
    StepObject *currentDisplayStep_ = nullptr;
    int currentStepIndex_ = -1;
    quint64 requiredDiskSpace_ = 0;
    bool installHadError_ = false;
    bool firstUpdate_ = true;
    bool didAuthenticate_ = false;
    bool internetAvailable_ = false;
    bool isInstalling_ = false;
    bool runningExitScript_ = false;
    bool uninstallerInstalled_ = false;
    bool finishAlertShowing_ = false;
    bool quitting_ = false;
    bool uninstallerRequested_ = false;
    bool finishAfterUninstaller_ = false;
    bool authorizing_ = false;
    bool pendingNext_ = false;
    bool launching_ = false;   // the launch script runs; the step list is not built yet
    bool becameMain_ = false;  // the window became main while the launch script ran
    int lastWorkBegun_ = -1;   // the last work step that has begun: no way back past it
    bool terminated_ = false;
    bool terminateRequested_ = false;
    bool quitDone_ = false;
    bool cautionLogged_ = false;
    bool endingRun_ = false;      // the tool removes the run's journal; the quit waits for it
    QString endingEntryFormat_;   // the last log line's format once it has
    bool endingBeforeFinish_ = false;  // the tool removes the run's journal before the finish alert
    bool runHasEnded_ = false;         // the run's journal was removed (or not, with a warning)
    QStringList finishWarnings_;       // shown in the finish alert too
    InstallScript::FileStatus scriptStatus_ = InstallScript::FileStatus::Missing;
    int exitCode_ = 0;
    uid_t userID_ = 0;
    QString runID_ = InstallRequest::newRunID();
    gid_t groupID_ = 0;
};
