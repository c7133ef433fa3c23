#include "ToolRequest.h"

#include "TextPlist.h"

#include <QRegularExpression>
#include <QUuid>

namespace {

const QString kActionType = QStringLiteral("Action Type");
const QString kFilePath = QStringLiteral("File Path");
const QString kInstallTo = QStringLiteral("Install To");
const QString kReplace = QStringLiteral("Replace");
const QString kRunningAsRoot = QStringLiteral("Running As Root");
const QString kUserID = QStringLiteral("User ID");
const QString kGroupID = QStringLiteral("Group ID");
const QString kIsUninstaller = QStringLiteral("Is Uninstaller");
const QString kKeepSpecialModes = QStringLiteral("Keep Special Modes");
const QString kScriptParameter = QStringLiteral("Script Parameter");
const QString kRunID = QStringLiteral("Run ID");
const QString kLogPath = QStringLiteral("Installer Log Path");
const QString kLaunchParameter = QStringLiteral("Uninstaller Launch Parameter");
const QString kExitParameter = QStringLiteral("Uninstaller Exit Parameter");

bool setError(QString *error, const QString &text) {
    if (error)
        *error = text;
    return false;
}

bool isString(const QVariant &v) { return v.typeId() == QMetaType::QString; }

// A string value of `key`; a missing key gives `fallback` when one is allowed.
bool readString(const QVariantMap &dict, const QString &key, QString *out, QString *error,
                const QString *fallback = nullptr) {
    const auto it = dict.constFind(key);
    if (it == dict.constEnd()) {
        if (fallback) {
            *out = *fallback;
            return true;
        }
        return setError(error, QStringLiteral("\"%1\" is missing").arg(key));
    }
    if (!isString(*it))
        return setError(error, QStringLiteral("\"%1\" is not a string").arg(key));
    *out = it->toString();
    if (out->contains(QChar(0)))
        return setError(error, QStringLiteral("\"%1\" holds a NUL character").arg(key));
    return true;
}

bool readPath(const QVariantMap &dict, const QString &key, QString *out, QString *error) {
    if (!readString(dict, key, out, error))
        return false;
    if (!out->startsWith(QLatin1Char('/')))
        return setError(error, QStringLiteral("\"%1\" is not an absolute path: %2").arg(key, *out));
    return true;
}

// A number written as a number or as its decimal text; missing gives 0.
bool readNumber(const QVariantMap &dict, const QString &key, qulonglong max, qulonglong *out, QString *error) {
    const auto it = dict.constFind(key);
    *out = 0;
    if (it == dict.constEnd())
        return true;
    bool ok = false;
    if (isString(*it))
        *out = it->toString().trimmed().toULongLong(&ok, 10);
    else if (it->typeId() == QMetaType::Bool)
        *out = it->toBool(), ok = true;
    else if (it->canConvert<qulonglong>() && it->toLongLong() >= 0)
        *out = it->toULongLong(&ok);
    if (!ok || *out > max)
        return setError(error, QStringLiteral("\"%1\" is not a number in range").arg(key));
    return true;
}

bool readFlag(const QVariantMap &dict, const QString &key, bool *out, QString *error) {
    const auto it = dict.constFind(key);
    *out = false;
    if (it == dict.constEnd())
        return true;
    if (it->typeId() == QMetaType::Bool) {
        *out = it->toBool();
        return true;
    }
    const QString s = it->toString();
    if (s == QLatin1String("1") || s == QLatin1String("TRUE") || s == QLatin1String("YES")) {
        *out = true;
        return true;
    }
    if (s == QLatin1String("0") || s == QLatin1String("FALSE") || s == QLatin1String("NO")) 
        return true;
    return setError(error, QStringLiteral("\"%1\" is not a boolean").arg(key));
}

bool checkAction(const QVariantMap &dict, const QString &expected, QString *error) {
    const QVariant type = dict.value(kActionType);
    if (!isString(type) || type.toString() != expected)
        return setError(error, QStringLiteral("\"Action Type\" is not \"%1\"").arg(expected));
    return true;
}

}  // namespace

QString InstallRequest::newRunID() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool InstallRequest::validRunID(const QString &runID) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return valid.match(runID).hasMatch();
}

QVariantMap InstallRequest::toDictionary() const {
    QVariantMap dict{
        {kActionType, kInstallItemAction},
        {kFilePath, filePath},
        {kInstallTo, installTo},
        {kReplace, replace},
        {kRunningAsRoot, runningAsRoot ? 1 : 0},
        {kUserID, uint(userID)},
        {kGroupID, uint(groupID)},
        {kIsUninstaller, isUninstaller},
    };
    if (keepSpecialModes)
        dict.insert(kKeepSpecialModes, true);
    for (const auto &[key, value] : {std::pair{kRunID, runID}, std::pair{kLogPath, installerLogPath},
                                     std::pair{kLaunchParameter, uninstallerLaunchParameter},
                                     std::pair{kExitParameter, uninstallerExitParameter}}) {
        if (!value.isEmpty())
            dict.insert(key, value);
    }
    return dict;
}

std::optional<InstallRequest> InstallRequest::fromDictionary(const QVariantMap &dict, QString *error) {
    InstallRequest r;
    qulonglong replace = 0, root = 0, uid = 0, gid = 0;
    if (!checkAction(dict, kInstallItemAction, error) || !readPath(dict, kFilePath, &r.filePath, error) ||
        !readPath(dict, kInstallTo, &r.installTo, error) || !readNumber(dict, kReplace, 3, &replace, error) ||
        !readNumber(dict, kRunningAsRoot, 1, &root, error) ||
        !readNumber(dict, kUserID, 0xFFFFFFFEull, &uid, error) ||
        !readNumber(dict, kGroupID, 0xFFFFFFFEull, &gid, error) ||
        !readFlag(dict, kIsUninstaller, &r.isUninstaller, error) ||
        !readFlag(dict, kKeepSpecialModes, &r.keepSpecialModes, error))
        return std::nullopt;
    const QString empty;
    if (!readString(dict, kRunID, &r.runID, error, &empty) || !readString(dict, kLogPath, &r.installerLogPath, error, &empty) ||
        !readString(dict, kLaunchParameter, &r.uninstallerLaunchParameter, error, &empty) ||
        !readString(dict, kExitParameter, &r.uninstallerExitParameter, error, &empty))
        return std::nullopt;
    if (!r.runID.isEmpty() && !validRunID(r.runID)) {
        setError(error, QStringLiteral("\"Run ID\" holds characters other than letters, digits and \"-\""));
        return std::nullopt;
    }
    r.replace = int(replace);
    r.runningAsRoot = root != 0;
    r.userID = uid_t(uid);
    r.groupID = gid_t(gid);
    return r;
}

QString InstallRequest::itemName() const {
    QString path = filePath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QVariantMap ScriptRequest::toDictionary() const {
    return {
        {kActionType, kExecuteScriptAction},
        {kFilePath, filePath},
        {kScriptParameter, scriptParameter},
    };
}

std::optional<ScriptRequest> ScriptRequest::fromDictionary(const QVariantMap &dict, QString *error) {
    ScriptRequest r;
    const QString empty;
    if (!checkAction(dict, kExecuteScriptAction, error) || !readPath(dict, kFilePath, &r.filePath, error) ||
        !readString(dict, kScriptParameter, &r.scriptParameter, error, &empty))
        return std::nullopt;
    return r;
}

QVariantMap EndRunRequest::toDictionary() const { return {{kActionType, kEndRunAction}, {kRunID, runID}}; }

std::optional<EndRunRequest> EndRunRequest::fromDictionary(const QVariantMap &dict, QString *error) {
    EndRunRequest r;
    if (!checkAction(dict, kEndRunAction, error) || !readString(dict, kRunID, &r.runID, error))
        return std::nullopt;
    if (!InstallRequest::validRunID(r.runID)) {
        setError(error, QStringLiteral("\"Run ID\" is not 1 to 64 letters, digits and \"-\""));
        return std::nullopt;
    }
    // Nothing else: the journal is named by the tool, never by the request.
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
        if (it.key() != kActionType && it.key() != kRunID) {
            setError(error, QStringLiteral("\"%1\" does not belong in \"%2\"").arg(it.key(), kEndRunAction));
            return std::nullopt;
        }
    }
    return r;
}

QString toolRequestText(const ToolRequest &request) {
    return writeTextPlist(std::visit([](const auto &r) { return r.toDictionary(); }, request));
}

std::optional<ToolRequest> parseToolRequest(const QString &text, QString *error) {
    const std::optional<QVariant> value = parseTextPlist(text, error);
    if (!value)
        return std::nullopt;
    if (value->typeId() != QMetaType::QVariantMap) {
        setError(error, QStringLiteral("the request is not a dictionary"));
        return std::nullopt;
    }
    const QVariantMap dict = value->toMap();
    const QString type = dict.value(kActionType).toString();
    if (type == kInstallItemAction) {
        if (auto r = InstallRequest::fromDictionary(dict, error))
            return ToolRequest(*r);
        return std::nullopt;
    }
    if (type == kExecuteScriptAction) {
        if (auto r = ScriptRequest::fromDictionary(dict, error))
            return ToolRequest(*r);
        return std::nullopt;
    }
    if (type == kEndRunAction) {
        if (auto r = EndRunRequest::fromDictionary(dict, error))
            return ToolRequest(*r);
        return std::nullopt;
    }
    setError(error, QStringLiteral("unknown \"Action Type\""));
    return std::nullopt;
}
