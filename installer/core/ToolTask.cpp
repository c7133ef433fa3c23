#include "ToolTask.h"

#include "ToolReply.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

long long nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Reads what is there without waiting. False at end-of-file or on an error.
bool drain(int fd, QByteArray &into) {
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

QByteArray readAllFrom(int fd) {
    QByteArray out;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0)
        return out;
    out.resize(qsizetype(std::min<off_t>(st.st_size, 1 << 20)));
    const ssize_t n = pread(fd, out.data(), size_t(out.size()), 0);
    out.truncate(n > 0 ? n : 0);
    return out;
}

}  // namespace

ToolLauncher::Result ProcessLauncher::run(const QString &program, const QStringList &arguments, int stopFd) {
    Result result;
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        storage.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    int out[2] = {-1, -1}, in[2] = {-1, -1};
    // Standard error goes to an anonymous file: nothing the program leaves running can block on it.
    const int err = memfd_create("tool-errors", MFD_CLOEXEC);
    if (err < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
        result.startError = errno;
        for (int fd : {err, out[0], out[1], in[0], in[1]})
            if (fd >= 0)
                close(fd);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    if (spawned != 0) {
        close(out[0]);
        close(in[1]);
        close(err);
        result.startError = spawned;
        return result;
    }
    result.started = true;
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    // The reply is read until the program itself has ended: end-of-file alone is not enough, a
    // child the program left running may hold the pipe for ever.
    bool outputOpen = true;
    bool ended = false;
    long long giveUpAt = -1;  // after a stop: when to kill, then when to stop waiting
    bool killed = false;
    while (!ended) {
        pollfd watch[2] = {{outputOpen ? out[0] : -1, POLLIN, 0}, {result.stopped ? -1 : stopFd, POLLIN, 0}};
        poll(watch, 2, 50);
        if (outputOpen && (watch[0].revents & (POLLIN | POLLHUP | POLLERR)))
            outputOpen = drain(out[0], result.output);
        const pid_t r = waitpid(pid, &result.waitStatus, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (r < 0)
                result.waitStatus = 127 << 8;
            ended = true;
            break;
        }
        if (!result.stopped && stopFd >= 0 && (watch[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // Closing its input tells installtool to end its script; a program that does not
            // listen is killed a little later (as far as this user may signal it).
            result.stopped = true;
            close(in[1]);
            in[1] = -1;
            giveUpAt = nowMs() + 3000;
        }
        if (result.stopped && nowMs() >= giveUpAt) {
            if (killed)
                break;  // it cannot be ended from here (a program running as root): stop waiting
            kill(pid, SIGKILL);
            killed = true;
            giveUpAt = nowMs() + 1000;
        }
    }
    if (outputOpen)
        drain(out[0], result.output);
    close(out[0]);
    if (in[1] >= 0)
        close(in[1]);
    result.errorOutput = readAllFrom(err);
    close(err);
    return result;
}

AuthorizationFailure classifyAuthorization(bool started, int exitStatus, const QByteArray &errorOutput) {
    if (!started)
        return AuthorizationFailure::NotStarted;
    if (exitStatus == 0)
        return AuthorizationFailure::None;
    // pkexec answers 127 both for a refusal and when nobody can ask for the password; its
    // message tells them apart. Without an agent it tries one of its own on the terminal, which
    // fails without one.
    const QByteArray text = errorOutput.toLower();
    if (text.contains("no authentication agent") || text.contains("textual authentication agent") || text.contains("error checking for authorization") ||
        text.contains("cannot connect") || text.contains("could not connect") || text.contains("system bus"))
        return AuthorizationFailure::NoAgent;
    return AuthorizationFailure::Refused;
}

QString authorizationFailureText(AuthorizationFailure failure) {
    switch (failure) {
    case AuthorizationFailure::None: return {};
    case AuthorizationFailure::NoAgent:
        return QStringLiteral("The installer cannot ask for an administrator password: no authentication agent is running. "
                              "Log in to a desktop session with an authentication agent (polkit) and try again.");
    case AuthorizationFailure::Refused:
        return QStringLiteral("Authorization was refused. This software can only be installed with administrator rights.");
    case AuthorizationFailure::NotStarted:
        return QStringLiteral("The installer cannot ask for administrator rights: pkexec could not be started.");
    }
    return {};
}

ToolTask::ToolTask(QString toolPath, ToolLauncher &launcher, bool runningAsRoot)
    : toolPath_(std::move(toolPath)), launcher_(launcher), runningAsRoot_(runningAsRoot) {}

bool ToolTask::isAuthenticated() const {
    std::lock_guard lock(mutex_);
    return runningAsRoot_ || granted_;
}

AuthorizationFailure ToolTask::lastFailure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

bool ToolTask::fetchPassword(int stopFd) {
    if (runningAsRoot_)
        return true;
    const ToolLauncher::Result r =
        launcher_.run(QStringLiteral("pkexec"), {toolPath_, QStringLiteral("--check")}, stopFd);
    const int status = r.started ? (WIFEXITED(r.waitStatus) ? WEXITSTATUS(r.waitStatus) : kPkexecDismissed) : -1;
    const bool granted = status == 0 && !r.stopped;
    if (!r.errorOutput.trimmed().isEmpty()) {
        // What pkexec said goes to the installer's own error output, for whoever reads it.
        std::fprintf(stderr, "pkexec: %s\n", r.errorOutput.trimmed().constData());
        std::fflush(stderr);
    }
    std::lock_guard lock(mutex_);
    granted_ = granted;
    refusal_ = r.started ? status : r.startError;
    failure_ = r.stopped ? AuthorizationFailure::Refused : classifyAuthorization(r.started, status, r.errorOutput);
    return granted;
}

bool ToolTask::authenticate(int stopFd) { return isAuthenticated() || fetchPassword(stopFd); }

QString ToolTask::executeTool(const QString &requestText) { return executeTool(requestText, -1).error; }

ToolTask::Outcome ToolTask::executeTool(const QString &requestText, int stopFd) {
    Outcome outcome;
    if (!authenticate(stopFd)) {
        std::lock_guard lock(mutex_);
        outcome.error = QStringLiteral("Error %1 executing installtool").arg(refusal_);
        return outcome;
    }
    const QStringList arguments{QStringLiteral("--watch-stdin"), requestText};
    const ToolLauncher::Result r = runningAsRoot_ ? launcher_.run(toolPath_, arguments, stopFd)
                                                  : launcher_.run(QStringLiteral("pkexec"), QStringList{toolPath_} + arguments, stopFd);
    if (!r.started) {
        outcome.error = QStringLiteral("Error %1 executing installtool").arg(r.startError);
        return outcome;
    }
    outcome.scriptOutput = toolReplyScriptOutput(r.output);
    outcome.notes = toolReplyNotes(r.output);
    if (const std::optional<QString> error = toolReplyError(r.output)) {
        outcome.error = error->isEmpty() ? QStringLiteral("installtool failed without a message") : *error;
        return outcome;
    }
    if (r.stopped) {
        outcome.error = QStringLiteral("installtool was stopped");
        return outcome;
    }
    if (WIFEXITED(r.waitStatus) && WEXITSTATUS(r.waitStatus) == 0)
        return outcome;
    const int status = WIFEXITED(r.waitStatus) ? WEXITSTATUS(r.waitStatus) : 128 + WTERMSIG(r.waitStatus);
    if (!runningAsRoot_ && (status == kPkexecDismissed || status == kPkexecNotAuthorized)) {
        std::lock_guard lock(mutex_);
        granted_ = false;
        outcome.error = QStringLiteral("Error %1 executing installtool").arg(status);
        return outcome;
    }
    outcome.error = QStringLiteral("installtool ended with status %1").arg(status);
    return outcome;
}
