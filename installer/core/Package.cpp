#include "Package.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

Package::Package(const QString &folder) : path_(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) {}

Package Package::ofRunningProgram() {
    return Package(QCoreApplication::applicationDirPath());
}

QString Package::name() const {
    const QString file = displayName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

QString Package::displayName() const { return QFileInfo(path_).fileName(); }

QString Package::resourcesPath() const { return path_ + QStringLiteral("/Resources"); }
QString Package::scriptPath() const { return resourcesPath() + QStringLiteral("/installscript.plist"); }
QString Package::itemsPath() const { return resourcesPath() + QStringLiteral("/Installer Items"); }
// The package's own installtool; a package without one (run by an installed installer with
// --package) uses the installtool installed beside the installer, in libexec/, where the
// polkit action names it.
QString Package::toolPath() const {
    const QString own = path_ + QStringLiteral("/installtool");
    if (QFileInfo(own).isFile())
        return own;
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/installtool"));
    return QFileInfo(installed).isFile() ? installed : own;
}

QString Package::resource(const QString &name) const {
    if (name.isEmpty())
        return {};
    const QString path = resourcesPath() + QLatin1Char('/') + name;
    return QFileInfo::exists(path) ? path : QString();
}

QString Package::pictureResource(const QString &baseName) const {
    if (const QString exact = resource(baseName); !exact.isEmpty())
        return exact;
    const QStringList matches =
        QDir(resourcesPath()).entryList({baseName + QStringLiteral(".*")}, QDir::Files, QDir::Name);
    return matches.isEmpty() ? QString() : resourcesPath() + QLatin1Char('/') + matches.first();
}
