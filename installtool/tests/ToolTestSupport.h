#pragma once
// Small file-system fixtures for the tool's tests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

inline void writeFile(const QString &path, const QByteArray &data, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    f.close();
    chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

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
