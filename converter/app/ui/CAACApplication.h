#pragma once
// The Mavlet application: owns the action queue, the conversion task, the settings and the
// preferences window; answers the menu commands; opens the files and folders it is given (on
// the command line, or handed over by a second Mavlet started while this one runs) as one batch
// of the front converter window. Main thread only.
#include "CActionQueue.h"
#include "CConverterTask.h"
#include "CTaskNotifier.h"
#include "LListener.h"
#include "ZApplication.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class CAACPrefsWindow;
class CAACWindow;
class CPrefsController;
class CPrefsModel;
class CSignalWatcher;
class QLocalServer;
class QMenuBar;

class CAACApplication : public ZApplication, public LListener {
public:
    CAACApplication();
    ~CAACApplication() override;

    // The first window opens ('new '), then the files given at start-up are opened in it.
    void OpenApplication() override;
    // Paths are file-system bytes, as the command line and the hand-over give them (a name need
    // not be UTF-8).
    void SetStartupDocuments(const std::vector<std::string> &paths) { mStartupDocuments = paths; }
    bool ProcessCommand(CommandID command) override;
    // Ends the program, whatever other windows (preferences, about) are open; while a batch runs
    // the user is asked first.
    void Quit() override;
    bool UpdateCommandStatus(CommandID command, bool &outEnabled) override;
    void ListenToMessage(MessageT message, void *param) override;

    OSStatus DoNew();
    OSStatus DoOpen();
    OSStatus DoPreferences();
    OSStatus DoAbout();

    // Opens files and folders as one batch of the front converter window (made first when there
    // is none). An item that cannot be opened is reported and left out; the batch is always
    // closed. An empty list only brings a window to the front.
    OSStatus OpenDocuments(const std::vector<std::string> &paths);

    // Listens on the per-user socket so that a second Mavlet can hand its files over.
    bool StartServer();
    // Hands the paths to a Mavlet that already runs; false when none answers.
    static bool HandOverToRunningInstance(const std::vector<std::string> &paths);
    static QString ServerName();

    CActionQueue &Actions() { return mActions; }
    CConverterTask &Task() { return *mTask; }

    static CAACApplication *mAppObject;
    static CPrefsModel *sPreferencesModel;
    static CPrefsController *sPreferencesController;
    static CAACPrefsWindow *sPreferencesWindow;

private:
    QMenuBar *BuildMenuBar();
    void HandleTaskNotification(const CTaskNotification &note);
    // Opens the documents that waited for a destination question to be answered.
    void OpenWaitingDocuments();

    CActionQueue mActions;
    std::unique_ptr<CQueuedTaskNotifier> mNotifier;
    std::unique_ptr<CConverterTask> mTask;
    QLocalServer *mServer = nullptr;
    std::unique_ptr<CSignalWatcher> mSignalWatcher;
    std::vector<std::string> mStartupDocuments;
    std::vector<std::vector<std::string>> mWaitingDocuments;
};
