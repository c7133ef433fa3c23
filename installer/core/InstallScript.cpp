// The install script, read with libplist (XML or binary property lists).
#include "InstallScript.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include "PlistRead.h"

namespace {

// Property-list nodes as QVariant: strings, booleans, numbers, dates as numbers, arrays and
// dictionaries. Nesting deeper than a script needs is cut off (an empty value) so that a hostile
// file cannot exhaust the stack.
QVariant toVariant(plist_t node, int depth) {
    if (!node || depth > 64)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        return plistString(node);
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return qulonglong(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value, depth + 1));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

QString stringValue(const QVariantMap &dict, const char *key) {
    const QVariant v = dict.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

QString actionString(const ActionDictionary &action, const QString &key) {
    const QVariant v = action.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool scriptBool(const QVariant &value) {
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("TRUE");
}

std::optional<InstallScript> InstallScript::fromData(const QByteArray &data, QString *error) {
    plist_t root = readPropertyListDictionary(data, QStringLiteral("the install script"), error);
    if (!root)
        return std::nullopt;
    const QVariantMap dict = toVariant(root, 0).toMap();
    plist_free(root);

    InstallScript s;
    for (const QVariant &entry : dict.value(QStringLiteral("Action List")).toList()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            s.actionList.append(entry.toMap());
    }
    auto flag = [&](const char *key) { return scriptBool(dict.value(QString::fromLatin1(key))); };
    s.nextButtonDefault = flag("Next Button Default");
    s.minimumOS = stringValue(dict, "Minimum OS");
    s.chooseVolume = flag("Choose Volume");
    s.requireBoot = flag("Require Boot Volume");
    s.requireAdmin = flag("Require Admin");
    s.requireAuthentication = flag("Require Authentication");
    s.createUninstaller = flag("Create Uninstaller");
    s.keepSpecialModes = flag("Keep Special Modes");
    s.uninstallerName = stringValue(dict, "Uninstaller Name");
    s.installerLaunchParameter = stringValue(dict, "Installer Launch Parameter");
    s.installerExitParameter = stringValue(dict, "Installer Exit Parameter");
    s.uninstallerLaunchParameter = stringValue(dict, "Uninstaller Launch Parameter");
    s.uninstallerExitParameter = stringValue(dict, "Uninstaller Exit Parameter");
    s.brandingText = stringValue(dict, "Branding Text");
    return s;
}

std::optional<InstallScript> InstallScript::fromFile(const QString &path, FileStatus *status, QString *error) {
    if (!QFileInfo::exists(path)) {
        if (status)
            *status = FileStatus::Missing;
        if (error)
            *error = QStringLiteral("%1 does not exist").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    std::optional<InstallScript> script;
    if (file.open(QIODevice::ReadOnly))
        script = fromData(file.read(64 * 1024 * 1024 + 1), error);
    else if (error)
        *error = file.errorString();
    if (status)
        *status = script ? FileStatus::Read : FileStatus::Unreadable;
    return script;
}
