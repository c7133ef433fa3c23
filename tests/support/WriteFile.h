#pragma once
// Writes a test's fixture file, making its folders.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

// Writes data to the file at path, making its folders, and gives it mode. A write that fails is
// not reported here: the test's own checks of the file tell.
inline void writeFile(const QString &path, const QByteArray &data, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    f.close();
    chmod(QFile::encodeName(path).constData(), mode_t(mode));
}
