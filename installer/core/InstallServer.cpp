#include "InstallServer.h"

#include "CopyTicker.h"
#include "ExecuteScript.h"
#include "InstallFile.h"
#include "PathBytes.h"
#include "ToolTask.h"

#include <QFileInfo>
#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

InstallServer::InstallServer(InstallServerHost &host, ToolTask *tool, std::chrono::milliseconds scriptPause)
    : host_(host), tool_(tool), scriptPause_(scriptPause) {
    if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        stopPipe_[0] = stopPipe_[1] = -1;
    thread_ = std::thread([this] { serve(); });
}

InstallServer::~InstallServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        interruptRunning();
    }
    if (tool_)
        tool_->abandon();
    wake_.notify_all();
    thread_.join();
    for (int fd : stopPipe_)
        if (fd >= 0)
            close(fd);
}

void InstallServer::interruptRunning() {
    if (!running_)
        return;
    copyStop_.store(true);
    if (stopPipe_[1] >= 0) {
        const char byte = 0;
        ssize_t ignored = write(stopPipe_[1], &byte, 1);
        (void)ignored;
    }
}

void InstallServer::stopCurrent() {
    std::lock_guard lock(mutex_);
    outstanding_ -= int(queue_.size());  // dropped: they will never complete
    queue_.clear();
    interruptRunning();
}

void InstallServer::enqueue(std::function<void()> job) {
    ++outstanding_;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void InstallServer::doAuthorizeThread() {
    enqueue([this] { runAuthorize(); });
}

void InstallServer::runAuthorize() {
    const bool granted = tool_ ? tool_->authenticate(stopPipe_[0]) : true;
    complete([this, granted] { host_.authorizationFinished(granted); });
}

void InstallServer::doEndRunThread(const QString &runID) {
    enqueue([this, runID] { runEndRun(runID); });
}

void InstallServer::runEndRun(const QString &runID) {
    QString error;
    if (tool_ && toolDelivered_) {
        if (tool_->sessionOpen())
            error = tool_->executeTool(toolRequestText(EndRunRequest{runID})).error;
        else
            error = QStringLiteral("the installtool session that installed its items has ended");
    }
    complete([this, error] { host_.runEnded(error); });
}

void InstallServer::doInstallThread(const InstallRequest &request) {
    installsForTool_ = installsForTool_ || tool_;
    enqueue([this, request] { runInstall(request); });
}

void InstallServer::doScriptThread(const ScriptRequest &request) {
    enqueue([this, request] { runScript(request); });
}

void InstallServer::doLaunchScriptThread(const ScriptRequest &request) {
    enqueue([this, request] {
        const QString error = ::runScript(request, stopPipe_[0]).error;
        complete([this, error] { host_.launchScriptFinished(error); });
    });
}

void InstallServer::serve() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // A stop meant for an earlier request is not this one's; one that comes from now on is.
            char bytes[16];
            while (stopPipe_[0] >= 0 && read(stopPipe_[0], bytes, sizeof bytes) > 0) {
            }
            copyStop_.store(false);
            running_ = true;
        }
        job();
        std::lock_guard lock(mutex_);
        running_ = false;
    }
}

void InstallServer::post(std::function<void()> message) {
    // Queued calls to one object run in the order they were posted.
    QMetaObject::invokeMethod(&context_, std::move(message), Qt::QueuedConnection);
}

void InstallServer::complete(std::function<void()> message) {
    post([this, message = std::move(message)] {
        --outstanding_;
        message();
    });
}

void InstallServer::runInstall(const InstallRequest &request) {
    QString error;
    QStringList notes;
    // At most a few times a second, from the copy's thread or the ticker's.
    std::mutex reportMutex;
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto report = [this, &last, &reportMutex](qint64 done, const QString &destination) {
        std::lock_guard lock(reportMutex);
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(150))
            return;
        last = now;
        post([this, destination, done] { host_.installProgress(destination, done); });
    };
    if (tool_) {
        ToolTask::Outcome outcome = tool_->executeTool(toolRequestText(request), stopPipe_[0], report);
        toolDelivered_ = toolDelivered_ || outcome.delivered;
        error = outcome.error;
        notes = outcome.notes;
    } else {
        InstallContext context = InstallContext::current();
        context.runProcess = RunProcess::of(getpid());
        context.stop = &copyStop_;
        context.note = [&notes](const QString &note) { notes << note; };
        CopyTicker ticker(report);
        error = installFile(request, context, [&](const QString &destination) { ticker.entry(destination); });
    }
    // Names go into the log on one line each.
    const QString name = printablePath(request.itemName());
    const QString installTo = printablePath(request.installTo);
    // A warning (a leftover that could not be removed) also reaches the finish alert.
    for (const QString &note : notes) {
        if (note.startsWith(QLatin1String("Warning:")))
            post([this, note] { host_.logError(note); });
        else
            post([this, note] { host_.logInstall(note); });
    }
    if (!error.isEmpty()) {
        const QString entry = QStringLiteral("Error installing \"%1\" to \"%2\".\n\tError = %3").arg(name, installTo, error);
        post([this, entry] { host_.logError(entry); });
    } else {
        const QString entry = QStringLiteral("\"%1\" at \"%2\" was installed.").arg(name, installTo);
        post([this, entry] { host_.logInstall(entry); });
    }
    if (request.isUninstaller) {
        complete([this] { host_.installThreadFinishedWithUninstaller(); });
    } else {
        const QString path = request.installTo + QLatin1Char('/') + request.itemName();
        const bool installed = error.isEmpty();
        complete([this, path, installed] { host_.installThreadFinished(path, installed); });
    }
}

void InstallServer::runScript(const ScriptRequest &request) {
    QString error;
    QByteArray output;
    if (tool_) {
        ToolTask::Outcome outcome = tool_->executeTool(toolRequestText(request), stopPipe_[0]);
        error = outcome.error;
        output = outcome.scriptOutput;
    } else {
        ScriptOutcome outcome = ::runScript(request, stopPipe_[0]);
        error = outcome.error;
        output = outcome.output;
    }
    // What the script wrote goes to the log, before its failure if it failed.
    const QString written = QString::fromUtf8(output).trimmed();
    if (!written.isEmpty()) {
        const QString entry = QStringLiteral("Output of \"%1\":\n%2").arg(QFileInfo(request.filePath).fileName(), written);
        post([this, entry] { host_.logInstall(entry); });
    }
    {
        // A stopped script ends the wait at once.
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, scriptPause_, [this] { return stopping_; });
    }
    if (!error.isEmpty())
        post([this, error] { host_.logError(error); });
    complete([this] { host_.scriptThreadFinished(); });
}
