#include "PlistRead.h"

#include <cstdlib>

plist_t readPropertyList(const QByteArray &data, QString *error) {
    auto fail = [error](const QString &text) -> plist_t {
        if (error)
            *error = text;
        return nullptr;
    };
    if (data.isEmpty() || data.size() > 64 * 1024 * 1024)
        return fail(QStringLiteral("the property list is empty or larger than 64 MiB"));
    QByteArray xml = data;
    if (data.startsWith("bplist00")) {
        plist_t binary = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &binary);
        if (!binary)
            return fail(QStringLiteral("the binary property list cannot be read"));
        char *text = nullptr;
        uint32_t length = 0;
        plist_to_xml(binary, &text, &length);
        plist_free(binary);
        xml = QByteArray(text, qsizetype(length));
        free(text);
    }
    if (xml.contains('\0'))
        return fail(QStringLiteral("the property list holds a NUL byte"));
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    if (!root)
        return fail(QStringLiteral("the data is not a property list"));
    return root;
}

plist_t readPropertyListDictionary(const QByteArray &data, const QString &what, QString *error) {
    plist_t root = readPropertyList(data, error);
    if (root && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        if (error)
            *error = QStringLiteral("%1 is not a property list with a dictionary at its root").arg(what);
        return nullptr;
    }
    return root;
}

QString plistString(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}
