#pragma once
// Running installtool with administrator rights. Rights come from polkit: the tool is started
// once per installer run with pkexec in its session mode ("--session"), and every privileged
// request of the run goes to that one tool over its standard input; so the password is asked
// once, however long the run takes, and even under polkit's generic action (a package's own copy
// of the tool) that asks on every pkexec. When the installer already runs as root the tool starts
// directly. Starting processes goes through ToolLauncher so tests can stand in for them.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A started program.
class ToolProcess {
public:
    virtual ~ToolProcess() = default;
    // Its standard input (a stream socket: writing never raises SIGPIPE), -1 once closed.
    virtual int input() const = 0;
    // Its standard output, non-blocking.
    virtual int output() const = 0;
    // Closing its input tells installtool's session to stop and end.
    virtual void closeInput() = 0;
    // Its raw wait status once it has ended; nothing while it runs. Never blocks.
    virtual std::optional<int> ended() = 0;
    // What it wrote on standard error (pkexec says there why it refused).
    virtual QByteArray errorOutput() = 0;
    // Asks it to end (SIGTERM), as far as this user may: pkexec while it asks for the password.
    virtual void terminate() = 0;
};

class ToolLauncher {
public:
    virtual ~ToolLauncher() = default;
    // Starts `program` with `arguments`; nothing, with `startError` (an errno), when it could not
    // be started at all. Any thread.
    virtual std::unique_ptr<ToolProcess> start(const QString &program, const QStringList &arguments, int *startError) = 0;
};

// The real launcher: posix_spawn; a socket for standard input, a pipe for standard output, an
// anonymous file for standard error (nothing the program leaves running can block on it).
class ProcessLauncher : public ToolLauncher {
public:
    std::unique_ptr<ToolProcess> start(const QString &program, const QStringList &arguments, int *startError) override;
};

// pkexec's statuses when the authorization was dismissed or refused.
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorized = 127;

// Why the rights were not granted.
enum class AuthorizationFailure {
    None,
    NoAgent,    // no authentication agent (or no polkit service) could ask for the password
    Refused,    // the password request was dismissed or the rights were refused
    NotStarted, // pkexec could not be started
};

// What pkexec's outcome of a check run means (status as a shell reports it, its standard error).
AuthorizationFailure classifyAuthorization(bool started, int exitStatus, const QByteArray &errorOutput);

// The alert text for a failure (empty for None).
QString authorizationFailureText(AuthorizationFailure failure);

class ToolTask {
public:
    // `runningAsRoot`: the installer's effective user is root, so the tool starts directly.
    ToolTask(QString toolPath, ToolLauncher &launcher, bool runningAsRoot);
    // Closes the session: the tool stops what it runs and ends (it is not waited for).
    ~ToolTask();

    const QString &toolPath() const { return toolPath_; }
    bool runningAsRoot() const { return runningAsRoot_; }
    // Whether the tool's session is open (the rights are held). No question. Any thread.
    bool isAuthenticated() const;
    // Whether a tool session is running now (a request sent now goes to the tool that served the
    // earlier ones). Any thread.
    bool sessionOpen() const { return open_.load(); }
    // Starts the session: pkexec asks for the password once, then the tool says it is ready.
    // Answers whether it was granted. A byte on `stopFd` gives up (pkexec is asked to end).
    bool fetchPassword(int stopFd = -1);
    // isAuthenticated(), else fetchPassword().
    bool authenticate(int stopFd = -1);
    // Why the last question was not granted.
    AuthorizationFailure lastFailure() const;
    // How many times the tool was started (each start through pkexec is one question at most).
    int sessionsStarted() const { return sessionsStarted_.load(); }

    struct Outcome {
        QString error;
        QByteArray scriptOutput;  // what a script run by the tool wrote
        QStringList notes;        // the tool's lines for the log (InstallContext::note)
        bool delivered = false;   // the request reached a running tool
    };
    // Bytes of the item copied so far and the entry being written.
    using Progress = std::function<void(qint64 bytesDone, const QString &destination)>;
    // Sends the request (its text form) to the session, opening it first when needed, and waits
    // for the reply. Empty error on success; otherwise the error: the framed reply, "Error %d
    // executing installtool" (pkexec's 126/127 or a tool that could not be started), or
    // "installtool ended with status N" for a tool that ended without replying. When
    // authorization is refused nothing is run. A byte on `stopFd` sends the tool STOP: the
    // request stops and still replies, and the session stays for the next request. Never two
    // requests at once: callers on other threads wait their turn.
    Outcome executeTool(const QString &requestText, int stopFd = -1, const Progress &progress = {});
    // Stops waiting for good (the installer is going away): a waiting executeTool returns
    // "installtool was stopped" at once and the session is closed. Any thread.
    void abandon();

private:
    struct Session;
    bool openSession(int stopFd);  // with run_ held
    void closeSession();           // with run_ held

    QString toolPath_;
    ToolLauncher &launcher_;
    bool runningAsRoot_;
    std::mutex run_;  // one request (or question) at a time
    mutable std::mutex mutex_;
    std::unique_ptr<Session> session_;
    std::atomic<bool> open_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<int> sessionsStarted_{0};
    int refusal_ = kPkexecNotAuthorized;  // status of the last refused start
    AuthorizationFailure failure_ = AuthorizationFailure::None;
};
