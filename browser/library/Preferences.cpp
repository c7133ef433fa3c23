/*
 * Resolves the favorites and start-up folders from the user defaults and the file system on each
 * call, stores a chosen path as its folder, and moves favorites left in the program's own folder
 * into the favorites now in use. A chosen folder that no longer exists falls back to the data
 * folder or to the start-up default. Storing a new favorites folder posts
 * kFavoritesDirectoryDidChange.
 */
#include "Preferences.h"

#include "Defaults.h"
#include "DefaultsKeys.h"
#include "LibraryFiles.h"
#include "NotificationCenter.h"
#include "SrkUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A function-local static, set only by setApplicationFolderForTesting; empty means no override.
QString &applicationFolderOverride() {
    static QString folder;
    return folder;
}

bool existsAt(const QString &path) {
    // Links are followed, as a file manager's existence test does.
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString folderOf(const QString &path) {
    const QString p = SrkUtils::stripSlashIfNeeded(path);
    if (p.isEmpty() || QFileInfo(p).isDir())
        return p;
    // The parent by the text of the path: an empty or bare name has no folder, which then
    // names nothing (never the current directory).
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    // "/music/a.wav" gives "/music", "/a.wav" gives "/", and a bare "a.wav" gives an empty string.
    if (slash < 0)
        return QString(QLatin1String(""));
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}
}  // namespace

QString Preferences::applicationFolder() {
    if (!applicationFolderOverride().isEmpty())
        return applicationFolderOverride();
    // applicationDirPath needs a running application object, so without one the working folder is
    // returned instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString Preferences::applicationDataFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Soundrake");
    // Created on every call; a failure to create it is not reported, and the path is returned
    // regardless.
    QDir().mkpath(data);
    return data;
}

void Preferences::setApplicationFolderForTesting(const QString &folder) {
    applicationFolderOverride() = folder;
}

QString Preferences::favortiesDirectory() {
    QString base = Defaults::stringForKey(FavoritesDirectoryKey);
    // An unset or vanished choice falls back to the data folder, so the base is never an empty
    // path.
    if (!existsAt(base))
        base = applicationDataFolder();
    if (Defaults::boolForKey(DoNotCreateFavoritesFolder))
        return base;
    return QDir(base).filePath(QStringLiteral("Soundrake Favorites"));
}

QString Preferences::startUpDir() {
    const QString dir = Defaults::stringForKey(StartupDirectoryKey);
    if (existsAt(dir))
        return dir;
    return defaultStartUpDir();
}

QString Preferences::defaultStartUpDir() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    const QString home = QDir::homePath();
    if (!home.isEmpty() && QFileInfo(home).isDir())
        return home;
    return QStringLiteral("/");
}

void Preferences::makeFavortiesDirectory(const QString &path) {
    // The stored value is the folder itself when a folder is given and its parent otherwise; the
    // notification follows the write, so listeners read the new value.
    Defaults::setString(folderOf(path), FavoritesDirectoryKey);
    NotificationCenter::defaultCenter().post(kFavoritesDirectoryDidChange);
}

void Preferences::makeStartupDirectory(const QString &path) {
    Defaults::setString(folderOf(path), StartupDirectoryKey);
}

QString Preferences::takeOverOldFavorites() {
    if (Defaults::boolForKey(DoNotCreateFavoritesFolder))
        return QString();
    const QString old = QDir(applicationFolder()).filePath(QStringLiteral("Soundrake Favorites"));
    // Only a real folder: a link there points at files the user keeps elsewhere.
    struct stat st;
    // lstat does not follow links, so a symbolic link at the old place, or nothing there, ends the
    // takeover.
    if (::lstat(QFile::encodeName(old).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QString();
    const QString current = favortiesDirectory();
    const QString oldCanonical = QFileInfo(old).canonicalFilePath();
    // mkpath creates the favorites in use before the comparison; when it fails, the comparison is
    // skipped and the isDir test below reports it.
    if (QDir().mkpath(current) && QFileInfo(current).canonicalFilePath() == oldCanonical)
        return QString();  // still the favorites in use (chosen, or the program runs from its data folder)
    // Favorites inside the old folder would be moved into themselves, so they are left alone too.
    if (QFileInfo(current).canonicalFilePath().startsWith(oldCanonical + QLatin1Char('/')))
        return QString();
    if (!QFileInfo(current).isDir())
        return tr("The favorites in %1 could not be moved: %2 cannot be made").arg(old, current);
    const LibraryFiles::MoveReport report = LibraryFiles::moveFolderContents(old, current);
    // rmdir removes only an empty folder and is tried only when nothing was left behind; its
    // failure is ignored.
    if (report.left.isEmpty())
        ::rmdir(QFile::encodeName(old).constData());
    if (report.moved == 0 && report.left.isEmpty())
        return QString();
    QString line = report.moved == 1 ? tr("Moved 1 favorite from %1 to %2").arg(old, current)
                                     : tr("Moved %1 favorites from %2 to %3").arg(report.moved).arg(old, current);
    if (!report.renamed.isEmpty())
        line += tr(" (names already taken there, kept as: %1)").arg(report.renamed.join(QStringLiteral(", ")));
    if (!report.left.isEmpty())
        line += tr("; left in %1: %2").arg(old, report.left.join(QStringLiteral(", ")));
    return line;
}
