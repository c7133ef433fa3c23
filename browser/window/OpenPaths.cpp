#include "OpenPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Why the path cannot be shown, or an empty string when it can: a folder must be listable,
// a file readable. The system's own words for the reason.
QString whyNot(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    if (QFileInfo(path).isDir()) {
        DIR *dir = ::opendir(native.constData());
        if (!dir)
            return QString::fromLocal8Bit(std::strerror(errno));
        ::closedir(dir);
    }
    return QString();
}
}  // namespace

OpenPaths chooseOpenPath(const QStringList &paths) {
    OpenPaths result;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QString why = whyNot(path);
        if (!why.isEmpty()) {
            result.unopenable << QStringLiteral("%1: %2").arg(path, why);
            continue;
        }
        if (result.open.isEmpty())
            result.open = QFileInfo(path).absoluteFilePath();
    }
    return result;
}
