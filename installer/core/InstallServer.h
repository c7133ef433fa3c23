#pragma once
// The install server: one thread that runs install and script requests one at a time, in the
// order sent, so that copying and scripts never block the main thread. Requests run in-process
// or through installtool; the results reach the host as messages run on the main thread, in the
// order they were sent.
#include "ToolRequest.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ToolTask;

// Receives the server's messages, on the main thread.
class InstallServerHost {
public:
    virtual ~InstallServerHost() = default;
    virtual void logInstall(const QString &entry) = 0;
    virtual void logError(const QString &entry) = 0;
    // An install request finished (its "Install To"/item name path; whether it installed).
    virtual void installThreadFinished(const QString &path, bool installed) = 0;
    // The uninstaller's install request finished.
    virtual void installThreadFinishedWithUninstaller() = 0;
    virtual void scriptThreadFinished() = 0;
    // The launch script ended ("" when it succeeded, else the script runner's error text).
    virtual void launchScriptFinished(const QString &) {}
    // The run was ended with doEndRunThread(): "" when its journal is gone, else why it stays.
    virtual void runEnded(const QString &) {}
    // An authorization asked for with doAuthorizeThread() has been answered.
    virtual void authorizationFinished(bool) {}
    // A copy is about to write `destination`, `bytesDone` of the item copied so far (at most a
    // few times a second).
    virtual void installProgress(const QString &, qint64) {}
};

class InstallServer {
public:
    // `tool`: when given, every request runs through installtool; else in-process. The host
    // must outlive the server; messages are delivered through the main thread's event loop.
    InstallServer(InstallServerHost &host, ToolTask *tool,
                  std::chrono::milliseconds scriptPause = std::chrono::milliseconds(500));
    // Stops the request being run (see stopCurrent), drops the rest, stops waiting for the tool
    // and joins the thread.
    ~InstallServer();
    InstallServer(const InstallServer &) = delete;
    InstallServer &operator=(const InstallServer &) = delete;

    // Queue a request; main thread. Logs ""NAME" at "FOLDER" was installed." or the error entry,
    // then reports the completion.
    void doInstallThread(const InstallRequest &request);
    // Queue a script; logs a failure as an error, waits `scriptPause`, reports the completion.
    void doScriptThread(const ScriptRequest &request);
    // Queue the launch script: in-process, never through the tool; nothing is logged, the
    // outcome comes back as launchScriptFinished().
    void doLaunchScriptThread(const ScriptRequest &request);
    // Queue the authorization question (the tool's authenticate()), so that the password is never
    // asked on the main thread; its answer comes back as authorizationFinished().
    void doAuthorizeThread();
    // Queue the end of the run: once every earlier request has replied, the tool session that
    // served the run's installs removes its journal (with rights, root's file in the tool's
    // folder). Never opens a session for it: no new password question at the end of a run. The
    // answer comes back as runEnded().
    void doEndRunThread(const QString &runID);

    // Ends the request being run now: a script or installtool with its whole process group, an
    // in-process copy at its next entry (its partial copy removed), and drops the queued ones. The stopped request still
    // reports its completion. Later requests run as usual. Main thread.
    void stopCurrent();
    // Whether a request was sent whose completion has not been delivered yet. Main thread.
    bool busy() const { return outstanding_ > 0; }
    // Whether an install request was queued for installtool: the run may have a journal there.
    // Main thread.
    bool sentInstallsToTool() const { return installsForTool_; }

private:
    void serve();
    // Queues a request's work; main thread.
    void enqueue(std::function<void()> job);
    // Tells the request being run, if any, to stop: the in-process copy's flag and the stop line
    // that scripts and installtool watch. Called with mutex_ held.
    void interruptRunning();
    void post(std::function<void()> message);
    // Posts a request's last message: it is no longer outstanding when the host hears of it.
    void complete(std::function<void()> message);
    void runInstall(const InstallRequest &request);
    void runScript(const ScriptRequest &request);
    void runAuthorize();
    void runEndRun(const QString &runID);

    InstallServerHost &host_;
    ToolTask *tool_;
    std::chrono::milliseconds scriptPause_;
    QObject context_;  // lives on the main thread: target of the messages
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::atomic<bool> copyStop_{false};  // stops an in-process copy
    bool installsForTool_ = false;  // main thread: an install request was queued for the tool
    bool toolDelivered_ = false;    // server thread: an install request reached the tool
    bool running_ = false;
    int outstanding_ = 0;  // main thread only: requests sent, completion not yet delivered
    int stopPipe_[2] = {-1, -1};  // a byte written here stops the running request
    std::thread thread_;
};
