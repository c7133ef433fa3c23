// The uninstaller's record, an XML property list written and read with libplist.
#include "UninstallRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PathBytes.h"
#include "PlistRead.h"

namespace {
const char kLogPath[] = "Installer Log Path";
const char kFileList[] = "File List";
const char kRequires[] = "Requires Authentication";
const char kLaunch[] = "Uninstaller Launch Parameter";
const char kExit[] = "Uninstaller Exit Parameter";
const char kDestinations[] = "Destinations";
const char kObjects[] = "Installed Objects";
const char kPath[] = "Path";
// The path's bytes, for a name that is not UTF-8 ("Path" then holds it for people to read).
const char kPathData[] = "Path Data";
const char kKind[] = "Kind";
const char kDevice[] = "Device";
const char kInode[] = "Inode";
const char kSize[] = "Size";
const char kModified[] = "Modified";

QString stringAt(plist_t dict, const char *key) { return plistString(plist_dict_get_item(dict, key)); }

plist_t stringArray(const QStringList &list) {
    plist_t array = plist_new_array();
    for (const QString &s : list)
        plist_array_append_item(array, plist_new_string(s.toUtf8().constData()));
    return array;
}

QStringList readStringArray(plist_t dict, const char *key) {
    QStringList out;
    plist_t list = plist_dict_get_item(dict, key);
    if (!list || plist_get_node_type(list) != PLIST_ARRAY)
        return out;
    const uint32_t n = plist_array_get_size(list);
    for (uint32_t i = 0; i < n; ++i) {
        plist_t item = plist_array_get_item(list, i);
        if (plist_get_node_type(item) == PLIST_STRING)
            out.append(plistString(item));
    }
    return out;
}

bool uintAt(plist_t dict, const char *key, quint64 *out) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return false;
    uint64_t v = 0;
    plist_get_uint_val(node, &v);
    *out = v;
    return true;
}
}  // namespace

QString UninstallRecord::relativePath() { return QStringLiteral("Resources/UninstallLog.plist"); }

QString UninstallRecord::pathIn(const QString &uninstallerPath) {
    return uninstallerPath + QLatin1Char('/') + relativePath();
}

QString UninstallRecord::kindName(Entry::Kind kind) {
    switch (kind) {
    case Entry::Kind::Folder:
        return QStringLiteral("Folder");
    case Entry::Kind::Link:
        return QStringLiteral("Link");
    case Entry::Kind::File:
        break;
    }
    return QStringLiteral("File");
}

std::optional<UninstallRecord::Entry::Kind> UninstallRecord::kindFromName(QStringView name) {
    for (Entry::Kind kind : {Entry::Kind::File, Entry::Kind::Folder, Entry::Kind::Link}) {
        if (name == kindName(kind))
            return kind;
    }
    return std::nullopt;
}

QByteArray UninstallRecord::toXml() const {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, kLogPath, plist_new_string(installerLogPath.toUtf8().constData()));
    plist_dict_set_item(dict, kFileList, stringArray(fileList));
    plist_dict_set_item(dict, kRequires, plist_new_string(requiresAuthentication ? "TRUE" : "FALSE"));
    plist_dict_set_item(dict, kLaunch, plist_new_string(uninstallerLaunchParameter.toUtf8().constData()));
    plist_dict_set_item(dict, kExit, plist_new_string(uninstallerExitParameter.toUtf8().constData()));
    plist_dict_set_item(dict, kDestinations, stringArray(destinations));
    plist_t objects = plist_new_array();
    for (const Entry &e : entries) {
        plist_t item = plist_new_dict();
        if (pathHasRawBytes(e.path)) {
            const QByteArray bytes = pathToBytes(e.path);
            plist_dict_set_item(item, kPath, plist_new_string(printablePath(e.path).toUtf8().constData()));
            plist_dict_set_item(item, kPathData, plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        } else {
            plist_dict_set_item(item, kPath, plist_new_string(e.path.toUtf8().constData()));
        }
        plist_dict_set_item(item, kKind, plist_new_string(kindName(e.kind).toUtf8().constData()));
        plist_dict_set_item(item, kDevice, plist_new_uint(e.device));
        plist_dict_set_item(item, kInode, plist_new_uint(e.inode));
        plist_dict_set_item(item, kSize, plist_new_uint(quint64(e.size)));
        // Stored as the two's-complement bits: times before 1970 survive the round trip.
        plist_dict_set_item(item, kModified, plist_new_uint(quint64(e.modified)));
        plist_array_append_item(objects, item);
    }
    plist_dict_set_item(dict, kObjects, objects);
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
    r.fileList = readStringArray(root, kFileList);
    r.destinations = readStringArray(root, kDestinations);
    bool ok = true;
    plist_t objects = plist_dict_get_item(root, kObjects);
    if (objects && plist_get_node_type(objects) == PLIST_ARRAY) {
        const uint32_t n = plist_array_get_size(objects);
        for (uint32_t i = 0; i < n && ok; ++i) {
            plist_t item = plist_array_get_item(objects, i);
            Entry e;
            quint64 size = 0, modified = 0;
            const auto kind = kindFromName(plistString(plist_get_node_type(item) == PLIST_DICT ? plist_dict_get_item(item, kKind) : nullptr));
            ok = kind.has_value();
            if (ok)
                e.kind = *kind;
            if (ok) {
                e.path = stringAt(item, kPath);
                if (plist_t pathData = plist_dict_get_item(item, kPathData); pathData && plist_get_node_type(pathData) == PLIST_DATA) {
                    uint64_t length = 0;
                    const char *bytes = plist_get_data_ptr(pathData, &length);
                    e.path = bytes && length < (1u << 20) ? pathFromBytes(QByteArray(bytes, qsizetype(length))) : QString();
                }
                ok = !e.path.isEmpty() && uintAt(item, kDevice, &e.device) && uintAt(item, kInode, &e.inode) &&
                     uintAt(item, kSize, &size) && uintAt(item, kModified, &modified);
                e.size = qint64(size);
                e.modified = qint64(modified);
            }
            if (ok)
                r.entries.push_back(e);
            else if (error)
                *error = QStringLiteral("entry %1 of the uninstaller record's \"Installed Objects\" cannot be read").arg(i);
        }
    }
    plist_free(root);
    if (!ok)
        return std::nullopt;
    return r;
}

bool UninstallRecord::write(const QString &path) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(toXml()) >= 0 && file.flush();
}
