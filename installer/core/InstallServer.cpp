#include "InstallServer.h"

#include "ExecuteScript.h"
#include "InstallFile.h"
#include "ToolTask.h"

#include <QFileInfo>
#include <QMetaObject>

InstallServer::InstallServer(InstallServerHost &host, ToolTask *tool, std::chrono::milliseconds scriptPause)
    : host_(host), tool_(tool), scriptPause_(scriptPause), thread_([this] { serve(); }) {}

InstallServer::~InstallServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void InstallServer::doInstallThread(const InstallRequest &request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back([this, request] { runInstall(request); });
    }
    wake_.notify_one();
}

void InstallServer::doScriptThread(const ScriptRequest &request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back([this, request] { runScript(request); });
    }
    wake_.notify_one();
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
        }
        job();
    }
}

void InstallServer::post(std::function<void()> message) {
    // Queued calls to one object run in the order they were posted.
    QMetaObject::invokeMethod(&context_, std::move(message), Qt::QueuedConnection);
}

void InstallServer::runInstall(const InstallRequest &request) {
    QString error;
    if (tool_) {
        error = tool_->executeTool(toolRequestText(request));
    } else {
        auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        error = installFile(request, [this, &last](const QString &destination) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last < std::chrono::milliseconds(200))
                return;
            last = now;
            post([this, destination] { host_.installProgress(destination); });
        });
    }
    const QString name = request.itemName();
    if (!error.isEmpty()) {
        const QString entry = QStringLiteral("Error installing \"%1\" to \"%2\".\n\tError = %3").arg(name, request.installTo, error);
        post([this, entry] { host_.logError(entry); });
    } else {
        const QString entry = QStringLiteral("\"%1\" at \"%2\" was installed.").arg(name, request.installTo);
        post([this, entry] { host_.logInstall(entry); });
    }
    if (request.isUninstaller) {
        post([this] { host_.installThreadFinishedWithUninstaller(); });
    } else {
        const QString path = request.installTo + QLatin1Char('/') + name;
        const bool installed = error.isEmpty();
        post([this, path, installed] { host_.installThreadFinished(path, installed); });
    }
}

void InstallServer::runScript(const ScriptRequest &request) {
    const QString error = tool_ ? tool_->executeTool(toolRequestText(request)) : executeScript(request);
    std::this_thread::sleep_for(scriptPause_);
    if (!error.isEmpty())
        post([this, error] { host_.logError(error); });
    post([this] { host_.scriptThreadFinished(); });
}
