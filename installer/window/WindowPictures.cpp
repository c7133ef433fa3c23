#include "WindowPictures.h"

#include "Package.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace {
QString &folderOverride() {
    static QString path;
    return path;
}
}  // namespace

namespace WindowPictures {

QString folder() {
    if (!folderOverride().isEmpty()) return folderOverride();
    // Beside the program in a package or a build; under share/installer once installed.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString beside = programFolder.filePath(QStringLiteral("pictures"));
    if (QFileInfo(beside).isDir())
        return beside;
    const QString installed = QDir::cleanPath(programFolder.filePath(QStringLiteral("../share/installer/pictures")));
    return QFileInfo(installed).isDir() ? installed : beside;
}

void setFolder(const QString &path) { folderOverride() = path; }

QPixmap loadUnscaled(const QString &path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}

QPixmap load(const QString &name, const Package *package) {
    if (package) {
        const QString own = package->pictureResource(name);
        if (!own.isEmpty()) {
            const QPixmap p = loadUnscaled(own);
            if (!p.isNull()) return p;
        }
    }
    return loadUnscaled(QDir(folder()).filePath(name + QStringLiteral(".png")));
}

}  // namespace WindowPictures
