#include "ToolTask.h"

#include "SessionStream.h"
#include "ToolReply.h"

#include <QDeadlineTimer>
#include <QThread>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Reads what is there without waiting. False at end-of-file or on an error.
bool drain(int fd, QByteArray &into) {
    char buffer[65536];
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

namespace {

class SpawnedProcess : public ToolProcess {
public:
    SpawnedProcess(pid_t pid, int input, int output, int errors) : pid_(pid), input_(input), output_(output), errors_(errors) {}
    ~SpawnedProcess() override {
        closeInput();
        close(output_);
        close(errors_);
        ended();  // reaped when it has ended; one still running (root's) is left to end alone
    }
    int input() const override { return input_; }
    int output() const override { return output_; }
    void closeInput() override {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    std::optional<int> ended() override {
        if (status_)
            return status_;
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == pid_)
            status_ = status;
        else if (r < 0)
            status_ = 127 << 8;  // not our child any more: nothing to wait for
        return status_;
    }
    QByteArray errorOutput() override { return readAllFrom(errors_); }
    void terminate() override {
        if (!status_)
            kill(pid_, SIGTERM);
    }

private:
    pid_t pid_;
    int input_;
    int output_;
    int errors_;
    std::optional<int> status_;
};

}  // namespace

std::unique_ptr<ToolProcess> ProcessLauncher::start(const QString &program, const QStringList &arguments, int *startError) {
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
    if (err < 0 || pipe2(out, O_CLOEXEC) != 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        *startError = errno;
        for (int fd : {err, out[0], out[1], in[0], in[1]})
            if (fd >= 0)
                close(fd);
        return nullptr;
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
        *startError = spawned;
        return nullptr;
    }
    shutdown(in[1], SHUT_RD);  // the program's input only goes one way
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    return std::make_unique<SpawnedProcess>(pid, in[1], out[0], err);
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

struct ToolTask::Session {
    std::unique_ptr<ToolProcess> process;
    SessionReader stream{SessionReader::Side::Installer};
};

ToolTask::ToolTask(QString toolPath, ToolLauncher &launcher, bool runningAsRoot)
    : toolPath_(std::move(toolPath)), launcher_(launcher), runningAsRoot_(runningAsRoot) {}

ToolTask::~ToolTask() {
    abandon();
    std::lock_guard lock(run_);
    closeSession();
}

bool ToolTask::isAuthenticated() const { return runningAsRoot_ || open_.load(); }

AuthorizationFailure ToolTask::lastFailure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void ToolTask::abandon() { abandoned_.store(true); }

void ToolTask::closeSession() {
    open_.store(false);
    session_.reset();  // closes its input: the tool ends once its request has stopped
}

bool ToolTask::openSession(int stopFd) {
    closeSession();
    int startError = 0;
    const QStringList arguments{QStringLiteral("--session")};
    std::unique_ptr<ToolProcess> process =
        runningAsRoot_ ? launcher_.start(toolPath_, arguments, &startError)
                       : launcher_.start(QStringLiteral("pkexec"), QStringList{toolPath_} + arguments, &startError);
    ++sessionsStarted_;
    if (!process) {
        std::lock_guard lock(mutex_);
        refusal_ = startError;
        failure_ = AuthorizationFailure::NotStarted;
        return false;
    }
    auto session = std::make_unique<Session>();
    session->process = std::move(process);
    ToolProcess &p = *session->process;
    bool stopped = false;
    bool outputOpen = true;
    for (;;) {
        if (abandoned_.load())
            return false;
        pollfd watch[2] = {{outputOpen ? p.output() : -1, POLLIN, 0}, {stopped ? -1 : stopFd, POLLIN, 0}};
        poll(watch, 2, 50);
        const bool toolEnded = p.ended().has_value();
        if (outputOpen && (toolEnded || (watch[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
            QByteArray bytes;
            outputOpen = drain(p.output(), bytes) && !toolEnded;
            session->stream.feed(bytes.constData(), bytes.size());
            if (const auto message = session->stream.next(); message && message->kind == SessionMessage::Kind::Ready && !stopped) {
                session_ = std::move(session);
                open_.store(true);
                std::lock_guard lock(mutex_);
                failure_ = AuthorizationFailure::None;
                return true;
            }
            if (session->stream.failed())
                p.closeInput();  // not our tool: it ends when its input does
        }
        if (!stopped && stopFd >= 0 && (watch[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // Given up while the password is asked: pkexec is still ours to end.
            stopped = true;
            p.closeInput();
            p.terminate();
        }
        if (const std::optional<int> status = outputOpen ? std::nullopt : p.ended()) {
            const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : kPkexecDismissed;
            const QByteArray errors = p.errorOutput();
            if (!errors.trimmed().isEmpty()) {
                // What pkexec said goes to the installer's own error output, for whoever reads it.
                std::fprintf(stderr, "pkexec: %s\n", errors.trimmed().constData());
                std::fflush(stderr);
            }
            std::lock_guard lock(mutex_);
            refusal_ = code == 0 ? kPkexecNotAuthorized : code;
            failure_ = stopped ? AuthorizationFailure::Refused : classifyAuthorization(true, code ? code : kPkexecNotAuthorized, errors);
            return false;
        }
    }
}

bool ToolTask::fetchPassword(int stopFd) {
    std::lock_guard lock(run_);
    return open_.load() || openSession(stopFd);
}

bool ToolTask::authenticate(int stopFd) {
    if (open_.load())
        return true;
    return fetchPassword(stopFd);
}

ToolTask::Outcome ToolTask::executeTool(const QString &requestText, int stopFd, const Progress &progress) {
    std::lock_guard lock(run_);
    Outcome outcome;
    if (!open_.load() && !openSession(stopFd)) {
        std::lock_guard guard(mutex_);
        outcome.error = abandoned_.load() ? QStringLiteral("installtool was stopped")
                                          : QStringLiteral("Error %1 executing installtool").arg(refusal_);
        return outcome;
    }
    ToolProcess &p = *session_->process;
    const QByteArray message = sessionRequest(requestText);
    bool sent = true;
    for (qsizetype done = 0; done < message.size();) {
        const ssize_t n = send(p.input(), message.constData() + done, size_t(message.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sent = false;
            break;
        }
        done += n;
    }
    outcome.delivered = sent;
    bool stopSent = false;
    bool outputOpen = true;
    while (sent) {
        if (abandoned_.load()) {
            closeSession();
            outcome.error = QStringLiteral("installtool was stopped");
            return outcome;
        }
        pollfd watch[2] = {{outputOpen ? p.output() : -1, POLLIN, 0}, {stopSent ? -1 : stopFd, POLLIN, 0}};
        poll(watch, 2, 50);
        if (!stopSent && stopFd >= 0 && (watch[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            stopSent = true;
            const QByteArray stop = sessionStop();
            ssize_t ignored = send(p.input(), stop.constData(), size_t(stop.size()), MSG_NOSIGNAL);
            (void)ignored;
        }
        // Once the tool itself has ended, what it wrote is all there is (a child it left
        // running may hold the pipe open for ever).
        const bool toolEnded = p.ended().has_value();
        if (outputOpen && (toolEnded || (watch[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
            QByteArray bytes;
            outputOpen = drain(p.output(), bytes) && !toolEnded;
            session_->stream.feed(bytes.constData(), bytes.size());
        }
        while (const auto m = session_->stream.next()) {
            if (m->kind == SessionMessage::Kind::Progress) {
                if (const auto step = parseSessionProgress(m->payload); step && progress)
                    progress(step->done, step->path);
            } else if (m->kind == SessionMessage::Kind::Reply) {
                outcome.scriptOutput = toolReplyScriptOutput(m->payload);
                outcome.notes = toolReplyNotes(m->payload);
                if (const std::optional<QString> error = toolReplyError(m->payload))
                    outcome.error = error->isEmpty() ? QStringLiteral("installtool failed without a message") : *error;
                return outcome;
            }
        }
        if (session_->stream.failed() || !outputOpen)
            break;
    }
    // The tool ended (or broke the protocol) without replying: the session is over; the next
    // request starts a new one.
    QString error = QStringLiteral("installtool ended without a reply");
    if (session_->stream.failed()) {
        error = QStringLiteral("installtool sent a malformed reply");
    } else {
        p.closeInput();
        QDeadlineTimer deadline(2000);
        std::optional<int> status;
        while (!(status = p.ended()) && !deadline.hasExpired())
            QThread::msleep(10);
        if (status) {
            const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
            error = QStringLiteral("installtool ended with status %1").arg(code);
        }
    }
    closeSession();
    outcome.error = error;
    return outcome;
}
