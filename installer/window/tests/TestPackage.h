/*
 * Lays out a throwaway package in a QTemporaryDir, which by default removes the folder and
 * everything written into it when the object is destroyed. The constructor creates
 * Pkg/Resources/Installer Items. The write and copy helpers create any missing parent folders
 * first, so tests can name nested paths freely. writeScript turns a QVariantMap into property-list
 * XML by walking it recursively and stores it as Resources/installscript.plist.
 */
#pragma once
// An installer package made by a test in a temporary folder: the install script (written as an
// XML property list from a QVariantMap), the items and the resources.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

class TestPackage {
public:
    // The whole folder chain exists from the start, so items() names a real folder before anything
    // is written.
    TestPackage() { QDir(dir_.path()).mkpath(QStringLiteral("Pkg/Resources/Installer Items")); }
    QString path() const { return dir_.filePath(QStringLiteral("Pkg")); }
    QString items() const { return path() + QStringLiteral("/Resources/Installer Items"); }
    // Folders made here sit beside Pkg in the same temporary folder, so they are not part of the
    // package.
    QString scratch(const QString &name) const {
        QDir(dir_.path()).mkpath(name);
        return dir_.filePath(name);
    }
    void writeItem(const QString &relative, const QByteArray &bytes) const { write(items() + '/' + relative, bytes); }
    void writeResource(const QString &relative, const QByteArray &bytes) const {
        write(path() + QStringLiteral("/Resources/") + relative, bytes);
    }
    void copyItem(const QString &from, const QString &relative) const {
        QDir().mkpath(QFileInfo(items() + '/' + relative).path());
        // QFile::copy does not overwrite an existing destination; it returns false and leaves the
        // old file.
        QFile::copy(from, items() + '/' + relative);
    }
    void writeScript(const QVariantMap &script) const {
        writeResource(QStringLiteral("installscript.plist"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + plist(script) +
                          "</plist>\n");
    }
    // A file that cannot be opened is skipped silently; callers get no result to check.
    static void write(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }

private:
    // Maps become dict in QVariantMap key order (sorted), lists become array, and anything else
    // becomes a string through toString. For example {"a": ["x", 1]} gives a dict with key a
    // holding an array of the strings x and 1. Keys and strings are HTML-escaped, so & and < stay
    // valid XML.
    static QByteArray plist(const QVariant &v) {
        if (v.typeId() == QMetaType::QVariantMap) {
            QByteArray out = "<dict>\n";
            const QVariantMap m = v.toMap();
            for (auto it = m.begin(); it != m.end(); ++it)
                out += "<key>" + it.key().toHtmlEscaped().toUtf8() + "</key>\n" + plist(it.value());
            return out + "</dict>\n";
        }
        if (v.typeId() == QMetaType::QVariantList) {
            QByteArray out = "<array>\n";
            for (const QVariant &e : v.toList()) out += plist(e);
            return out + "</array>\n";
        }
        return "<string>" + v.toString().toHtmlEscaped().toUtf8() + "</string>\n";
    }
    QTemporaryDir dir_;
};
