#include "ToolTask.h"

#include "ToolReply.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

ToolLauncher::Result ProcessLauncher::run(const QString &program, const QStringList &arguments) {
    Result result;
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        storage.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        result.startError = spawned;
        return result;
    }
    result.started = true;
    // Read to the end of the output: a short read is not the end, only end-of-file is.
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    while (waitpid(pid, &result.waitStatus, 0) < 0) {
        if (errno != EINTR) {
            result.waitStatus = 127 << 8;
            break;
        }
    }
    return result;
}

ToolTask::ToolTask(QString toolPath, ToolLauncher &launcher, bool runningAsRoot)
    : toolPath_(std::move(toolPath)), launcher_(launcher), runningAsRoot_(runningAsRoot) {}

bool ToolTask::isAuthenticated() const {
    std::lock_guard lock(mutex_);
    return runningAsRoot_ || granted_;
}

bool ToolTask::fetchPassword() {
    if (runningAsRoot_)
        return true;
    const ToolLauncher::Result r = launcher_.run(QStringLiteral("pkexec"), {toolPath_, QStringLiteral("--check")});
    const bool granted = r.started && WIFEXITED(r.waitStatus) && WEXITSTATUS(r.waitStatus) == 0;
    std::lock_guard lock(mutex_);
    granted_ = granted;
    refusal_ = r.started ? (WIFEXITED(r.waitStatus) ? WEXITSTATUS(r.waitStatus) : kPkexecDismissed) : r.startError;
    return granted;
}

bool ToolTask::authenticate() { return isAuthenticated() || fetchPassword(); }

QString ToolTask::executeTool(const QString &requestText) {
    if (!authenticate()) {
        std::lock_guard lock(mutex_);
        return QStringLiteral("Error %1 executing installtool").arg(refusal_);
    }
    const ToolLauncher::Result r = runningAsRoot_
                                       ? launcher_.run(toolPath_, {requestText})
                                       : launcher_.run(QStringLiteral("pkexec"), {toolPath_, requestText});
    if (!r.started)
        return QStringLiteral("Error %1 executing installtool").arg(r.startError);
    if (const std::optional<QString> error = toolReplyError(r.output))
        return error->isEmpty() ? QStringLiteral("installtool failed without a message") : *error;
    if (WIFEXITED(r.waitStatus) && WEXITSTATUS(r.waitStatus) == 0)
        return {};
    const int status = WIFEXITED(r.waitStatus) ? WEXITSTATUS(r.waitStatus) : 128 + WTERMSIG(r.waitStatus);
    if (!runningAsRoot_ && (status == kPkexecDismissed || status == kPkexecNotAuthorized)) {
        std::lock_guard lock(mutex_);
        granted_ = false;
        return QStringLiteral("Error %1 executing installtool").arg(status);
    }
    return QStringLiteral("installtool ended with status %1").arg(status);
}
