#pragma once
// The uninstaller's record, UNINSTALLER/Resources/UninstallLog.plist: an XML property list of
// what one install run created, read back by the uninstall program. Besides the top-level items
// ("File List") it lists every file, link and folder the run created with what identifies it, so
// that uninstalling removes only objects that are still the ones installed.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct UninstallRecord {
    // One object the run created.
    struct Entry {
        enum class Kind { File, Folder, Link };
        QString path;          // "Path": absolute
        Kind kind = Kind::File;  // "Kind": "File", "Folder" or "Link"
        quint64 device = 0;    // "Device"
        quint64 inode = 0;     // "Inode"
        qint64 size = 0;       // "Size" (files and links)
        qint64 modified = 0;   // "Modified": modification time in nanoseconds (files)
        bool operator==(const Entry &) const = default;
    };

    QString installerLogPath;            // "Installer Log Path"
    QStringList fileList;                // "File List": the top-level items installed
    bool requiresAuthentication = false; // "Requires Authentication" ("TRUE"/"FALSE"): made with rights
    QString uninstallerLaunchParameter;  // "Uninstaller Launch Parameter"
    QString uninstallerExitParameter;    // "Uninstaller Exit Parameter"
    QStringList destinations;            // "Destinations": the folders the run installed into
    std::vector<Entry> entries;          // "Installed Objects", in the order created (parents first)

    // The record's place inside an uninstaller folder.
    static QString pathIn(const QString &uninstallerPath);
    // The record's place relative to the uninstaller folder.
    static QString relativePath();

    QByteArray toXml() const;
    // Nothing, with `error`, for data that is not a property list with a dictionary root, or
    // whose "Installed Objects" holds an entry without a path, kind or identity.
    static std::optional<UninstallRecord> fromData(const QByteArray &data, QString *error = nullptr);
    // Writes the record (the Resources folder is made when missing). False when it fails.
    bool write(const QString &path) const;

    static QString kindName(Entry::Kind kind);
    // The kind a name stands for; nothing for a name kindName never gives.
    static std::optional<Entry::Kind> kindFromName(QStringView name);
};
