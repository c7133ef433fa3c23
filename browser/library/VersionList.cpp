#include "VersionList.h"

#include "PlistNesting.h"
#include "SrkVersion.h"

#include <plist/plist.h>

#include <QUrl>

#include <memory>

namespace VersionList {

QString applicationVersion() { return QStringLiteral(SRK_VERSION); }

QString defaultAddress() { return QStringLiteral(SRK_VERSION_LIST_ADDRESS); }
QString configuredDownloadPage() { return QStringLiteral(SRK_DOWNLOAD_PAGE); }
QString musicPage() { return QStringLiteral(SRK_MUSIC_PAGE); }

QString downloadPage(const QString &listAddress) {
    if (!configuredDownloadPage().isEmpty())
        return configuredDownloadPage();
    const QUrl list(listAddress);
    if (!list.isValid() || list.host().isEmpty())
        return {};
    return list.resolved(QUrl(QStringLiteral("/download/"))).toString();
}

Result compare(const QByteArray &data, const QString &appName, const QString &runningVersion) {
    Result result;
    if (data.isEmpty() || data.size() > kMaxListSize)
        return result;
    if (plistHasNestedContainer(data))
        return result;
    plist_t root = nullptr;
    // The reader is told the size: the data need no terminator and are never read past.
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return result;
    const QByteArray key = appName.toUtf8();
    plist_t entry = plist_dict_get_item(root, key.constData());
    if (!entry || plist_get_node_type(entry) != PLIST_STRING) {
        result.outcome = Outcome::NoEntry;
        return result;
    }
    // The string is read by its stored length: a string holding a NUL (possible in a hostile
    // list) would trip the library's own check of the copying accessor.
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(entry, &length);
    if (!text || length > uint64_t(kMaxListSize)) {
        result.outcome = Outcome::NoEntry;
        return result;
    }
    result.listed = QString::fromUtf8(text, qsizetype(length));
    result.outcome = result.listed == runningVersion ? Outcome::UpToDate : Outcome::Newer;
    return result;
}

}  // namespace VersionList
