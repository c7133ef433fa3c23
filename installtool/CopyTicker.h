#pragma once
// Reports a running install's progress a few times a second while it copies: the bytes written
// since it began (installBytesCopied) and the entry being written, also in the middle of one
// large file, where the install routine's own per-entry callback says nothing for a long time.
#include "InstallFile.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CopyTicker {
public:
    using Report = std::function<void(qint64 bytesDone, const QString &destination)>;
    CopyTicker(Report report, std::chrono::milliseconds every = std::chrono::milliseconds(200))
        : report_(std::move(report)), before_(installBytesCopied()) {
        thread_ = std::thread([this, every] {
            std::unique_lock lock(mutex_);
            while (!wake_.wait_for(lock, every, [this] { return done_; })) {
                if (destination_.isEmpty())
                    continue;
                const QString destination = destination_;
                lock.unlock();
                report_(installBytesCopied() - before_, destination);
                lock.lock();
            }
        });
    }
    ~CopyTicker() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // The install routine's per-entry callback: remembers the entry, reports at once.
    void entry(const QString &destination) {
        {
            std::lock_guard lock(mutex_);
            destination_ = destination;
        }
        report_(installBytesCopied() - before_, destination);
    }

private:
    Report report_;
    qint64 before_;
    std::mutex mutex_;
    std::condition_variable wake_;
    QString destination_;
    bool done_ = false;
    std::thread thread_;
};
