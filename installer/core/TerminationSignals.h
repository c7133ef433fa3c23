#pragma once
// SIGTERM and SIGINT become a call on the main thread (through a pipe the handler writes to), so
// that the installer can stop its running script and log how it ended instead of dying at once.
#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
public:
    // Only one instance at a time; the previous handlers come back when it goes.
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals() override;

private:
    std::function<void()> onSignal_;
    QSocketNotifier *notifier_ = nullptr;
};
