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
        QByteArray output;      // everything it wrote on standard output, read to the end
        int waitStatus = 0;     // raw wait status
    };
    virtual ~ToolLauncher() = default;
    // Runs `program` with `arguments`, reading its standard output to the end, then waiting for
    // it. Standard input is /dev/null; standard error is inherited. Any thread.
    virtual Result run(const QString &program, const QStringList &arguments) = 0;
};

// The real launcher: fork and exec, a pipe for standard output.
class ProcessLauncher : public ToolLauncher {
public:
    Result run(const QString &program, const QStringList &arguments) override;
};

// pkexec's statuses when the authorization was dismissed or refused.
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorized = 127;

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
    bool fetchPassword();
    // isAuthenticated(), else fetchPassword().
    bool authenticate();
    // Runs the tool with the request text as its one argument. Empty on success; otherwise the
    // error: the framed reply, "Error %d executing installtool" (pkexec's 126/127 or a tool
    // that could not be started), or "installtool ended with status N" for a tool that failed
    // without a frame. When authorization is refused nothing is run. Any thread.
    QString executeTool(const QString &requestText);

private:
    QString toolPath_;
    ToolLauncher &launcher_;
    bool runningAsRoot_;
    mutable std::mutex mutex_;
    bool granted_ = false;
    int refusal_ = kPkexecNotAuthorized;  // status of the last refused check run
};
