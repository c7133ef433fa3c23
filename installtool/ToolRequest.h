#pragma once
// The requests the install server runs, in-process or through installtool: installing an item,
// running a script and, in a tool session, ending a run. Each has a dictionary form (keys as the
// installer writes them) and, through TextPlist, a text form that is installtool's one argument
// or a session's request.
#include <QString>
#include <QVariantMap>

#include <optional>
#include <sys/types.h>
#include <variant>

inline const QString kInstallItemAction = QStringLiteral("Install Item");
inline const QString kExecuteScriptAction = QStringLiteral("Execute Script");
inline const QString kEndRunAction = QStringLiteral("End Run");

// Installs "File Path" into the folder "Install To", replacing what is there.
struct InstallRequest {
    QString filePath;          // "File Path": the item to install (absolute)
    QString installTo;         // "Install To": the destination folder (absolute)
    int replace = 0;           // "Replace": the replace option already applied by the step
    bool runningAsRoot = false;  // "Running As Root": the request goes through installtool
    uid_t userID = 0;          // "User ID": the installer's real user
    gid_t groupID = 0;         // "Group ID": the installer's real group
    bool isUninstaller = false;  // "Is Uninstaller": installs the uninstaller
    // "Keep Special Modes": root-owned copies keep their set-id bits and write access for group
    // and others (the install script's key of that name); otherwise they lose them.
    bool keepSpecialModes = false;
    // "Run ID": names the installer run, whose journal collects what each install created
    // (letters, digits and "-"); "" records nothing.
    QString runID;
    // For the uninstaller's record ("Is Uninstaller" only; written when not empty):
    QString installerLogPath;            // "Installer Log Path"
    QString uninstallerLaunchParameter;  // "Uninstaller Launch Parameter"
    QString uninstallerExitParameter;    // "Uninstaller Exit Parameter"

    // A new run id, made at random.
    static QString newRunID();
    // Letters, digits and "-", 1 to 64 of them.
    static bool validRunID(const QString &runID);

    QVariantMap toDictionary() const;
    // Nothing, with `error`, when the action type is not "Install Item", a key has a value of
    // the wrong kind, a path is not absolute, or the run id holds other characters.
    static std::optional<InstallRequest> fromDictionary(const QVariantMap &dict, QString *error = nullptr);
    // The installed item's name: the last component of filePath.
    QString itemName() const;
};

// Runs the script "File Path" with "Script Parameter" as its one argument.
struct ScriptRequest {
    QString filePath;         // "File Path": the script (absolute)
    QString scriptParameter;  // "Script Parameter": its one argument, may be ""

    QVariantMap toDictionary() const;
    static std::optional<ScriptRequest> fromDictionary(const QVariantMap &dict, QString *error = nullptr);
};

// The installer run "Run ID" is over: nothing appends to its journal any more, so the journal
// goes. Only a tool session takes it, and only for a run whose installs that session served; the
// journal is the invoking user's file of that run, never a path from the request.
struct EndRunRequest {
    QString runID;  // "Run ID": letters, digits and "-"

    QVariantMap toDictionary() const;
    static std::optional<EndRunRequest> fromDictionary(const QVariantMap &dict, QString *error = nullptr);
};

using ToolRequest = std::variant<InstallRequest, ScriptRequest, EndRunRequest>;

// The text form of a request (installtool's argument).
QString toolRequestText(const ToolRequest &request);
// A request from its text form; nothing, with `error`, for text that does not parse as a
// dictionary, an unknown "Action Type", or a request that fromDictionary refuses.
std::optional<ToolRequest> parseToolRequest(const QString &text, QString *error = nullptr);
