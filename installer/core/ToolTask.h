#pragma once
// Running installtool with administrator rights. Rights come from polkit: the tool is started
// with pkexec (its action keeps the authorization for the rest of the session), or directly when
// the installer already runs as root. Starting processes goes through ToolLauncher so tests can
// record what would be run.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>

class ToolLauncher {
public:
    struct Result {
        bool started = false;   // false: the program could not be started at all
        int startError = 0;     // errno when it could not be started
        QByteArray output;      // everything it wrote on standard output until it ended
        int waitStatus = 0;     // raw wait status
        QByteArray errorOutput; // what it wrote on standard error (pkexec says why it refused there)
        bool stopped = false;   // ended through the stop descriptor
    };
    virtual ~ToolLauncher() = default;
    // Runs `program` with `arguments` and collects its standard output until the program itself
    // has ended (a child it leaves behind holding the pipe does not hold the caller). Standard
    // input is a pipe that stays open while it runs; standard error is collected. `stopFd`, when
    // not -1, is watched: once readable, standard input is closed (installtool then ends its
    // script), and the program is killed when it has not ended a few seconds later. Any thread.
    virtual Result run(const QString &program, const QStringList &arguments, int stopFd = -1) = 0;
};

// The real launcher: posix_spawn, pipes for standard input and output.
class ProcessLauncher : public ToolLauncher {
public:
    Result run(const QString &program, const QStringList &arguments, int stopFd = -1) override;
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

    const QString &toolPath() const { return toolPath_; }
    bool runningAsRoot() const { return runningAsRoot_; }
    // Whether administrator rights are held (root, or a check run was granted). No question.
    bool isAuthenticated() const;
    // Asks for the rights: runs the tool in its check mode through pkexec (polkit asks for the
    // password). Answers whether they were granted.
    bool fetchPassword(int stopFd = -1);
    // isAuthenticated(), else fetchPassword().
    bool authenticate(int stopFd = -1);
    // Why the last question was not granted.
    AuthorizationFailure lastFailure() const;
    // Runs the tool with the request text as its one argument. Empty on success; otherwise the
    // error: the framed reply, "Error %d executing installtool" (pkexec's 126/127 or a tool
    // that could not be started), or "installtool ended with status N" for a tool that failed
    // without a frame. When authorization is refused nothing is run. Any thread.
    QString executeTool(const QString &requestText);
    struct Outcome {
        QString error;
        QByteArray scriptOutput;  // what a script run by the tool wrote
        QStringList notes;        // the tool's lines for the log (InstallContext::note)
    };
    // As executeTool; the tool runs with "--watch-stdin" and `stopFd` ends it (see ToolLauncher).
    Outcome executeTool(const QString &requestText, int stopFd);

private:
    QString toolPath_;
    ToolLauncher &launcher_;
    bool runningAsRoot_;
    mutable std::mutex mutex_;
    bool granted_ = false;
    int refusal_ = kPkexecNotAuthorized;  // status of the last refused check run
    AuthorizationFailure failure_ = AuthorizationFailure::None;
};
