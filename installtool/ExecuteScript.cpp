#include "ExecuteScript.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr qint64 kOutputKept = 64 * 1024;

// Waits for `pid` for at most `milliseconds` (-1: for ever). True when it has been collected.
bool waitFor(pid_t pid, int *status, int milliseconds) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const pid_t r = waitpid(pid, status, milliseconds < 0 ? 0 : WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR) {
            *status = 127 << 8;
            return true;
        }
        if (milliseconds < 0)
            continue;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= milliseconds)
            return false;
        poll(nullptr, 0, 20);
    }
}

QByteArray readKept(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0)
        return {};
    const off_t from = st.st_size > kOutputKept ? st.st_size - kOutputKept : 0;
    QByteArray out(qsizetype(st.st_size - from), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < out.size()) {
        const ssize_t n = pread(fd, out.data() + got, size_t(out.size() - got), from + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    out.truncate(got);
    return out;
}

}  // namespace

QString lastOutputLine(const QByteArray &output) {
    const QList<QByteArray> lines = output.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.isEmpty())
            return QString::fromUtf8(line);
    }
    return {};
}

ScriptOutcome runScript(const ScriptRequest &request, int stopFd) {
    ScriptOutcome outcome;
    const QString name = QFileInfo(request.filePath).fileName();
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls run.
    const QByteArray path = QFile::encodeName(request.filePath);
    const QByteArray parameter = QFile::encodeName(request.scriptParameter);
    static const char shell[] = "/bin/sh";
    char *const direct[] = {const_cast<char *>(path.constData()), const_cast<char *>(parameter.constData()), nullptr};
    char *const viaShell[] = {const_cast<char *>("sh"), const_cast<char *>(path.constData()),
                              const_cast<char *>(parameter.constData()), nullptr};
    const int output = memfd_create("script-output", MFD_CLOEXEC);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int failure[2] = {-1, -1};  // the child's exec errno, when exec fails
    if (output < 0 || input < 0 || pipe2(failure, O_CLOEXEC) != 0) {
        const int e = errno;
        for (int fd : {output, input, failure[0], failure[1]})
            if (fd >= 0)
                close(fd);
        outcome.error = QStringLiteral("An error occurred executing script \"%1\". Error = %2 (%3)")
                            .arg(name, QString::number(127 << 8), QString::fromLocal8Bit(strerror(e)));
        return outcome;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(input, 0);
        dup2(output, 1);
        dup2(output, 2);
        // The script gets standard input, output and error only: no descriptor of the caller's
        // (the stop line, files, sockets a library opened without close-on-exec) stays open in it
        // or in what it leaves running. Marked rather than closed: the failure pipe must stay
        // usable until exec.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execv(path.constData(), direct);
        if (errno == ENOEXEC)  // no "#!" line: a shell script, as execvp runs it
            execv(shell, viaShell);
        const int e = errno;
        ssize_t ignored = write(failure[1], &e, sizeof e);
        (void)ignored;
        _exit(e == ENOENT ? 127 : 126);
    }
    close(input);
    close(failure[1]);
    int status = 0;
    int execErrno = 0;
    if (pid < 0) {
        execErrno = errno;
        status = 127 << 8;
    } else {
        setpgid(pid, pid);  // also here, so the group exists before anyone may signal it
        ssize_t n;
        while ((n = read(failure[0], &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
        }
        if (n != ssize_t(sizeof execErrno))
            execErrno = 0;
        bool collected = stopFd < 0 && waitFor(pid, &status, -1);
        while (!collected) {
            pollfd watch{stopFd, POLLIN, 0};
            const int ready = poll(&watch, 1, 50);
            collected = waitFor(pid, &status, 0);
            if (collected || ready <= 0 || !(watch.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // Asked to stop: the whole group, politely first.
            outcome.stopped = true;
            kill(-pid, SIGTERM);
            collected = waitFor(pid, &status, 2000);
            kill(-pid, SIGKILL);
            if (!collected)
                collected = waitFor(pid, &status, -1);
        }
    }
    close(failure[0]);
    outcome.output = readKept(output);
    close(output);
    if (outcome.stopped) {
        outcome.error = QStringLiteral("The script \"%1\" was stopped.").arg(name);
        return outcome;
    }
    if (status == 0)
        return outcome;
    // One arg() call for all parts: a "%2" in the script's name stays as it is.
    QString reason;
    if (execErrno == ENOENT)
        reason = QStringLiteral(" (the script is missing)");
    else if (execErrno == EACCES)
        reason = QStringLiteral(" (the script is not executable)");
    else if (execErrno != 0)
        reason = QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(strerror(execErrno)));
    outcome.error = QStringLiteral("An error occurred executing script \"%1\". Error = %2%3")
                        .arg(name, QString::number(status), reason);
    const QString last = lastOutputLine(outcome.output);
    if (!last.isEmpty())
        outcome.error += QLatin1Char('\n') + last;
    return outcome;
}

QString executeScript(const ScriptRequest &request) { return runScript(request).error; }
