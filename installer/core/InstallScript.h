#pragma once
// The install script "installscript.plist" (an XML or binary property list whose root is a
// dictionary), read with libplist. Booleans are strings: only the exact "TRUE" is true.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One entry of "Action List". Values are kept as read: strings as QString, other property-list
// values as their QVariant form (numbers, booleans, arrays, dictionaries); readers below decide.
using ActionDictionary = QVariantMap;

// The string value of `key`, or "" when it is missing or not a string.
QString actionString(const ActionDictionary &action, const QString &key);
// True only for the exact string "TRUE".
bool scriptBool(const QVariant &value);

struct InstallScript {
    QList<ActionDictionary> actionList;     // "Action List" (entries that are not dictionaries are left out)
    bool nextButtonDefault = false;         // "Next Button Default"
    QString minimumOS;                      // "Minimum OS"
    bool chooseVolume = false;              // "Choose Volume"
    bool requireBoot = false;               // "Require Boot Volume"
    bool requireAdmin = false;              // "Require Admin"
    bool requireAuthentication = false;     // "Require Authentication"
    bool createUninstaller = false;         // "Create Uninstaller"
    // "Keep Special Modes": items installed for root keep their set-id bits and write access for
    // group and others; without it they lose them (the authorization question says which).
    bool keepSpecialModes = false;
    QString uninstallerName;                // "Uninstaller Name"
    QString installerLaunchParameter;       // "Installer Launch Parameter"
    QString installerExitParameter;         // "Installer Exit Parameter"
    QString uninstallerLaunchParameter;     // "Uninstaller Launch Parameter"
    QString uninstallerExitParameter;       // "Uninstaller Exit Parameter"
    QString brandingText;                   // "Branding Text": the strip under the box ("": none)

    // The script in `data`; nothing, with `error`, when it is not a property list whose root is a
    // dictionary.
    static std::optional<InstallScript> fromData(const QByteArray &data, QString *error = nullptr);

    enum class FileStatus { Read, Missing, Unreadable };
    // The script in the file at `path`; `status` tells a missing file from an unreadable one.
    static std::optional<InstallScript> fromFile(const QString &path, FileStatus *status, QString *error = nullptr);
};
