// The uninstaller's record, an XML property list written and read with libplist.
#include "UninstallRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PlistRead.h"

namespace {
const char kLogPath[] = "Installer Log Path";
const char kFileList[] = "File List";
const char kRequires[] = "Requires Authentication";
const char kLaunch[] = "Uninstaller Launch Parameter";
const char kExit[] = "Uninstaller Exit Parameter";

QString stringAt(plist_t dict, const char *key) { return plistString(plist_dict_get_item(dict, key)); }
}  // namespace

QString UninstallRecord::pathIn(const QString &uninstallerPath) {
    return uninstallerPath + QStringLiteral("/Resources/UninstallLog.plist");
}

QByteArray UninstallRecord::toXml() const {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, kLogPath, plist_new_string(installerLogPath.toUtf8().constData()));
    plist_t list = plist_new_array();
    for (const QString &path : fileList)
        plist_array_append_item(list, plist_new_string(path.toUtf8().constData()));
    plist_dict_set_item(dict, kFileList, list);
    plist_dict_set_item(dict, kRequires, plist_new_string(requiresAuthentication ? "TRUE" : "FALSE"));
    plist_dict_set_item(dict, kLaunch, plist_new_string(uninstallerLaunchParameter.toUtf8().constData()));
    plist_dict_set_item(dict, kExit, plist_new_string(uninstallerExitParameter.toUtf8().constData()));
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    const QByteArray out(xml, qsizetype(length));
    free(xml);
    plist_free(dict);
    return out;
}

std::optional<UninstallRecord> UninstallRecord::fromData(const QByteArray &data, QString *error) {
    plist_t root = readPropertyListDictionary(data, QStringLiteral("the uninstaller record"), error);
    if (!root)
        return std::nullopt;
    UninstallRecord r;
    r.installerLogPath = stringAt(root, kLogPath);
    r.requiresAuthentication = stringAt(root, kRequires) == QLatin1String("TRUE");
    r.uninstallerLaunchParameter = stringAt(root, kLaunch);
    r.uninstallerExitParameter = stringAt(root, kExit);
    plist_t list = plist_dict_get_item(root, kFileList);
    if (list && plist_get_node_type(list) == PLIST_ARRAY) {
        const uint32_t n = plist_array_get_size(list);
        for (uint32_t i = 0; i < n; ++i) {
            plist_t item = plist_array_get_item(list, i);
            if (plist_get_node_type(item) == PLIST_STRING)
                r.fileList.append(plistString(item));
        }
    }
    plist_free(root);
    return r;
}

bool UninstallRecord::write(const QString &path) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(toXml()) >= 0 && file.flush();
}
