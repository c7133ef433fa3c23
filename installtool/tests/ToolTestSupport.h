#pragma once
// Small file-system fixtures for the tool's tests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "WriteFile.h"

#include <grp.h>
#include <sys/stat.h>

inline QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline struct stat lstatOf(const QString &path) {
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

inline bool existsNoFollow(const QString &path) {
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

#include <sys/wait.h>
#include <unistd.h>

// A user id for "someone else" in tests that run as root: files are given to it with chown, and
// helper processes switch to it. It needs no account.
inline constexpr uid_t kOtherUser = 48151;
inline constexpr gid_t kOtherGroup = 48151;

// Runs `body` in a child process as `uid`/`gid` with no supplementary groups; answers the
// child's exit status (-1 when it could not be started or switch users).
template <typename F>
int runAsUser(uid_t uid, gid_t gid, F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(99);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a child process as kOtherUser.
template <typename F>
int runAsOtherUser(F body) {
    return runAsUser(kOtherUser, kOtherGroup, body);
}

inline void chownTo(const QString &path, uid_t uid, gid_t gid) {
    lchown(QFile::encodeName(path).constData(), uid, gid);
}
