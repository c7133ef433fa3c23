#include "ExecuteScript.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

QString executeScript(const ScriptRequest &request) {
    // Everything the child needs is prepared before fork: after it only exec and _exit run.
    const QByteArray path = QFile::encodeName(request.filePath);
    const QByteArray parameter = QFile::encodeName(request.scriptParameter);
    static const char shell[] = "/bin/sh";
    char *const direct[] = {const_cast<char *>(path.constData()), const_cast<char *>(parameter.constData()), nullptr};
    char *const viaShell[] = {const_cast<char *>("sh"), const_cast<char *>(path.constData()),
                              const_cast<char *>(parameter.constData()), nullptr};
    int status = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        execv(path.constData(), direct);
        if (errno == ENOEXEC)  // no "#!" line: a shell script, as execvp runs it
            execv(shell, viaShell);
        _exit(127);
    }
    if (pid < 0) {
        status = 127 << 8;
    } else {
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = 127 << 8;
                break;
            }
        }
    }
    if (status == 0)
        return {};
    return QStringLiteral("An error occurred executing script \"%1\". Error = %2")
        .arg(QFileInfo(request.filePath).fileName())
        .arg(status);
}
