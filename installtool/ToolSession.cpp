#include "ToolSession.h"

#include "CopyTicker.h"
#include "ExecuteScript.h"
#include "InstallFile.h"
#include "InstallJournal.h"
#include "SessionStream.h"
#include "ToolReply.h"
#include "ToolRequest.h"

#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Written by endToolSession (a signal handler): wakes the reader, which ends the session. Made
// when the program starts, so that the handler only writes.
int endPipe[2] = {-1, -1};
const bool endPipeMade = [] {
    if (pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        endPipe[0] = endPipe[1] = -1;
    return endPipe[1] >= 0;
}();

bool writeAll(int fd, const QByteArray &bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// One request handed to the worker, with the means to stop it.
struct Running {
    QByteArray text;
    std::atomic<bool> stop{false};
    int stopPipe[2] = {-1, -1};  // readable once stopped: the script runner watches it

    Running() {
        if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            stopPipe[0] = stopPipe[1] = -1;
    }
    ~Running() {
        for (int fd : stopPipe)
            if (fd >= 0)
                close(fd);
    }
    void requestStop() {
        if (stop.exchange(true))
            return;
        requestInstallStop();  // a copy checks this between chunks
        const char byte = 0;
        ssize_t ignored = write(stopPipe[1], &byte, 1);
        (void)ignored;
    }
};

class Session {
public:
    // The installer is the process that started the session (pkexec becomes installtool).
    Session(int input, int output) : input_(input), output_(output), installer_(RunProcess::of(getppid())) {
        if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            wakePipe_[0] = wakePipe_[1] = -1;
    }
    ~Session() {
        for (int fd : wakePipe_)
            if (fd >= 0)
                close(fd);
    }

    int serve() {
        // The groups root started with, given back to scripts after an install took the user's.
        const int n = getgroups(0, nullptr);
        rootGroups_.resize(size_t(n > 0 ? n : 0));
        if (n > 0 && getgroups(n, rootGroups_.data()) != n)
            rootGroups_.clear();
        if (!writeAll(output_, sessionReady()))
            return 1;
        std::thread reader([this] { read(); });
        for (;;) {
            std::shared_ptr<Running> request;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return ended_ || !queue_.empty(); });
                if (ended_)
                    break;  // what is queued was sent by an installer that has gone
                request = queue_.front();
                queue_.pop_front();
            }
            const QByteArray reply = handle(*request);
            {
                std::lock_guard lock(mutex_);
                if (latest_ == request)
                    latest_.reset();
            }
            clearInstallStop();
            if (!writeAll(output_, sessionReply(reply)))
                break;
        }
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        // The reader ends at the end of the input or the end signal; a worker that stops on its
        // own (the installer's side of the pipe is gone) wakes it.
        const char byte = 0;
        ssize_t ignored = write(wakePipe_[1], &byte, 1);
        (void)ignored;
        reader.join();
        return malformed_ ? 1 : 0;
    }

private:
    // The reader thread: requests go to the queue, STOP reaches the request being run at once.
    void read() {
        SessionReader stream(SessionReader::Side::Tool);
        char buffer[65536];
        for (;;) {
            pollfd watch[3] = {{input_, POLLIN, 0}, {endPipe[0], POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            if (poll(watch, 3, -1) < 0 && errno != EINTR)
                break;
            if ((watch[1].revents | watch[2].revents) & POLLIN)
                break;
            if (!(watch[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(input_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            stream.feed(buffer, n);
            while (const auto message = stream.next()) {
                std::lock_guard lock(mutex_);
                if (message->kind == SessionMessage::Kind::Request) {
                    auto running = std::make_shared<Running>();
                    running->text = message->payload;
                    latest_ = running;
                    queue_.push_back(running);
                    wake_.notify_all();
                } else if (latest_) {  // a STOP after the reply was written is too late: ignored
                    latest_->requestStop();
                }
            }
            if (stream.failed()) {
                malformed_ = true;
                break;
            }
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        if (latest_)
            latest_->requestStop();
        wake_.notify_all();
    }

    QByteArray handle(Running &running) {
        QString error;
        const auto request = parseToolRequest(QString::fromUtf8(running.text), &error);
        if (!request)
            return frameToolError(QStringLiteral("Invalid request: %1").arg(error));
        if (const auto *end = std::get_if<EndRunRequest>(&*request))
            return endRun(*end);
        if (const auto *install = std::get_if<InstallRequest>(&*request)) {
            if (!install->runID.isEmpty() && endedRuns_.count(install->runID))
                return frameToolError(QStringLiteral("The installer run %1 has ended: it installs nothing more.").arg(install->runID));
            if (!install->runID.isEmpty())
                servedRuns_.insert(install->runID);
            InstallContext context = InstallContext::current();
            context.runProcess = installer_;
            context.stop = &running.stop;
            // What the install changed of the package's choices goes back for the log.
            QStringList notes;
            context.note = [&notes](const QString &note) { notes << note; };
            // Items are read with the invoking user's rights, so the groups must be theirs too;
            // without them, root's own must not stay: then no supplementary groups.
            if (context.privileged && context.invoking.uid != 0) {
                const passwd *pw = getpwuid(context.invoking.uid);
                if ((!pw || initgroups(pw->pw_name, context.invoking.gid) != 0) && setgroups(0, nullptr) != 0)
                    return frameToolError(QStringLiteral("installtool cannot take the groups of the user it installs for: %1")
                                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
            }
            // Progress goes out from the copy's thread and the ticker's: one writer at a time.
            std::mutex progressMutex;
            CopyTicker ticker([&](qint64 done, const QString &destination) {
                std::lock_guard lock(progressMutex);
                writeAll(output_, sessionProgress(done, destination));
            });
            const QString result = installFile(*install, context, [&](const QString &destination) { ticker.entry(destination); });
            QByteArray reply;
            for (const QString &note : notes)
                reply += frameToolNote(note);
            return result.isEmpty() ? reply : frameToolError(result) + reply;
        }
        if (geteuid() == 0 && setgroups(rootGroups_.size(), rootGroups_.data()) != 0)
            return frameToolError(QStringLiteral("installtool cannot take back its own groups: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
        const ScriptOutcome outcome = runScript(std::get<ScriptRequest>(*request), running.stopPipe[0]);
        QByteArray reply = outcome.error.isEmpty() ? QByteArray() : frameToolError(outcome.error);
        if (!outcome.output.isEmpty())
            reply += frameScriptOutput(outcome.output);
        return reply;
    }

    // The run's journal goes once the installer says the run is over. Requests are served one at
    // a time, so no install of the run still appends to it; and only a run this session served:
    // its journal is then the invoking user's file of that run, made by this session's installs.
    QByteArray endRun(const EndRunRequest &end) {
        if (!servedRuns_.count(end.runID))
            return frameToolError(QStringLiteral("The installer run %1 installed nothing through this session.").arg(end.runID));
        const InstallContext context = InstallContext::current();
        QString error;
        if (!InstallJournal(context.journalFolder, context.invoking.uid, end.runID).remove(&error))
            return frameToolError(error);
        servedRuns_.erase(end.runID);
        endedRuns_.insert(end.runID);
        return {};
    }

    int input_;
    int output_;
    std::optional<RunProcess> installer_;
    std::set<QString> servedRuns_;  // runs whose installs this session served (worker thread)
    std::set<QString> endedRuns_;   // runs ended: no more installs for them
    int wakePipe_[2] = {-1, -1};
    std::vector<gid_t> rootGroups_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Running>> queue_;
    std::shared_ptr<Running> latest_;  // the request sent last, until its reply is written
    bool ended_ = false;
    std::atomic<bool> malformed_{false};
};

}  // namespace

int serveToolSession(int input, int output) { return Session(input, output).serve(); }

void endToolSession() {
    if (!endPipeMade)
        return;
    const char byte = 0;
    ssize_t ignored = write(endPipe[1], &byte, 1);
    (void)ignored;
}
