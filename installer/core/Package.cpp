#include "Package.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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

QString Package::windowTitle() const {
    return QFileInfo::exists(scriptPath()) ? displayName() : QStringLiteral("Installer");
}

QString Package::resourcesPath() const { return path_ + QStringLiteral("/Resources"); }
QString Package::scriptPath() const { return resourcesPath() + QStringLiteral("/installscript.plist"); }
QString Package::itemsPath() const { return resourcesPath() + QStringLiteral("/Installer Items"); }
QStringList Package::installedToolCandidates() {
    QStringList candidates;
#ifdef SRK_INSTALLED_TOOL
    candidates << QStringLiteral(SRK_INSTALLED_TOOL);
#endif
    const QString besideInstaller =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/installtool"));
    if (!candidates.contains(besideInstaller))
        candidates << besideInstaller;
    return candidates;
}

// The installed installtool is the one the project's polkit action names, so one password
// holds for a whole run; it counts only when root owns it and nobody else may change it. The
// package's own copy (which pkexec runs under the generic action, asking every time) is the
// fallback for systems where the suite is not installed.
QString Package::toolPath(const QStringList &installedCandidates) const {
    for (const QString &candidate : installedCandidates) {
        struct stat st;
        if (stat(QFile::encodeName(candidate).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_mode & S_IXUSR))
            return candidate;
    }
    return path_ + QStringLiteral("/installtool");
}

QString Package::toolPath() const { return toolPath(installedToolCandidates()); }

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
