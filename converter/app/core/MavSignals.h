#pragma once
// Ends Mavlet cleanly on SIGINT (Ctrl-C), SIGTERM (a logout, a service manager) and SIGHUP (the
// terminal went away): the signal handler only writes the signal's number into a pipe, and the
// event loop of the thread that made the watcher reads it and calls the handler there, where the
// running export can be cancelled and its unfinished file removed before the program ends.
// A signal ignored when the program started (nohup) stays ignored. One watcher at a time; the
// signals get their former action back when it goes.
#include <QObject>

#include <functional>

class QSocketNotifier;

class CSignalWatcher : public QObject {
public:
    using Handler = std::function<void(int signo)>;
    explicit CSignalWatcher(Handler handler);
    ~CSignalWatcher() override;
    CSignalWatcher(const CSignalWatcher &) = delete;
    CSignalWatcher &operator=(const CSignalWatcher &) = delete;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool IsActive() const { return mNotifier != nullptr; }

private:
    Handler mHandler;
    QSocketNotifier *mNotifier = nullptr;
};
