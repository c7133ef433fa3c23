/*
 * Self-pipe signal watcher: the handler for SIGINT, SIGTERM and SIGHUP writes the signal number as
 * one byte into a non-blocking pipe. A QSocketNotifier on the read end then calls the handler from
 * the event loop. The pipe and the saved former actions are file-level statics shared by every
 * watcher.
 */
#include "MavSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int sPipe[2] = {-1, -1};
struct sigaction sPrevious[3];

extern "C" void onSignal(int signo) {
    // write can change errno, and the interrupted code may still be reading it, so errno is put
    // back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(sPipe[1], &byte, 1);   // async-signal-safe
    errno = saved;
}
}  // namespace

CSignalWatcher::CSignalWatcher(Handler handler) : mHandler(std::move(handler)) {
    // While a pipe exists, a second watcher stays inactive and installs nothing.
    if (sPipe[0] >= 0 || ::pipe2(sPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    mNotifier = new QSocketNotifier(sPipe[0], QSocketNotifier::Read, this);
    QObject::connect(mNotifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        int first = 0;
        // The pipe is drained so the notifier does not fire again for old bytes. Only the first
        // pending signal reaches the handler.
        while (::read(sPipe[0], &byte, 1) == 1)
            if (first == 0)
                first = byte;
        if (first != 0 && mHandler)
            mHandler(first);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < 3; ++i) {
        ::sigaction(kSignals[i], nullptr, &sPrevious[i]);
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (sPrevious[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &sa, nullptr);
    }
}

CSignalWatcher::~CSignalWatcher() {
    if (!mNotifier)
        return;
    for (size_t i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &sPrevious[i], nullptr);
    delete mNotifier;
    ::close(sPipe[0]);
    ::close(sPipe[1]);
    sPipe[0] = sPipe[1] = -1;
}
