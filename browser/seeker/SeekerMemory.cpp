#include "SeekerMemory.h"

#include "SeekerPlist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString SeekerMemory::kFileName = QStringLiteral("Saved Scan Long Term Memory");

SeekerMemory::SeekerMemory(QString folder) : folder_(std::move(folder)) {
    if (folder_.isNull())
        folder_ = QCoreApplication::applicationDirPath();
}

QString SeekerMemory::memoryFolder(const QString &programFolder, const QString &dataFolder) {
    if (QDir(programFolder) == QDir(dataFolder))
        return dataFolder;
    const QFileInfo older(QDir(programFolder).filePath(kFileName));
    const QString kept = QDir(dataFolder).filePath(kFileName);
    if (older.isFile() && !QFileInfo::exists(kept) && QFile::copy(older.filePath(), kept)) {
        QFile copy(kept);
        copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        if (copy.open(QIODevice::ReadWrite))
            copy.setFileTime(older.lastModified(), QFileDevice::FileModificationTime);
    }
    return dataFolder;
}

QString SeekerMemory::saveSeekerFilename() const {
    return QDir(folder_).filePath(kFileName);
}

bool SeekerMemory::exists() const {
    return QFileInfo::exists(saveSeekerFilename());
}

bool SeekerMemory::write(const QStringList &scanList) const {
    QSaveFile file(saveSeekerFilename());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray xml = seekerXmlStringArray(scanList);
    if (file.write(xml) != xml.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QStringList> SeekerMemory::read() const {
    const std::optional<QByteArray> data = readMemoryFile(QFile::encodeName(saveSeekerFilename()));
    if (!data)
        return std::nullopt;
    return seekerReadStringArray(*data);
}

std::optional<QByteArray> SeekerMemory::readMemoryFile(const QByteArray &path) {
    // O_NONBLOCK: a named pipe in the file's place must not block the open.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<QByteArray> data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize) {
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        if (done == bytes.size())
            data = std::move(bytes);
    }
    ::close(fd);
    return data;
}

QString SeekerMemory::modificationDate() const {
    const QFileInfo info(saveSeekerFilename());
    if (!info.exists())
        return QString();
    return info.lastModified().toLocalTime().toString(QStringLiteral("MM-dd-yy HH:mm:ss"));
}
