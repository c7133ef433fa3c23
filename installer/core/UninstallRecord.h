#pragma once
// The uninstaller's record, UNINSTALLER/Resources/UninstallLog.plist: an XML property list of
// what one install run wrote, read back by the uninstall program.
#include <QString>
#include <QStringList>

#include <optional>

struct UninstallRecord {
    QString installerLogPath;            // "Installer Log Path"
    QStringList fileList;                // "File List"
    bool requiresAuthentication = false; // "Requires Authentication" ("TRUE"/"FALSE")
    QString uninstallerLaunchParameter;  // "Uninstaller Launch Parameter"
    QString uninstallerExitParameter;    // "Uninstaller Exit Parameter"

    // The record's place inside an uninstaller folder.
    static QString pathIn(const QString &uninstallerPath);

    QByteArray toXml() const;
    // Nothing, with `error`, for data that is not a property list with a dictionary root; entries
    // of the file list that are not strings are left out.
    static std::optional<UninstallRecord> fromData(const QByteArray &data, QString *error = nullptr);
    // Writes the record (the Resources folder is made when missing). False when it fails.
    bool write(const QString &path) const;
};
