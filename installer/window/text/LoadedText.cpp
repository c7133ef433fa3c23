/*
 * Classifies a read me or licence file by its bytes and name: RTF first, then HTML, and plain text
 * otherwise. It keeps the exact bytes alongside the content to show. RTF is shown as converted
 * HTML, while HTML and plain text are decoded from UTF-8. A file that is missing, is a folder, is
 * over the size limit or fails RTF conversion yields the default object, whose format is
 * Unreadable. saveTo writes the kept bytes, never the converted HTML.
 */
#include "LoadedText.h"

#include "RtfConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Text files larger than this are not shown (an installer's read me is a few pages).
constexpr qint64 kMaxTextBytes = 16 * 1024 * 1024;

// The suffix decides first. Otherwise the first 512 bytes, trimmed and lowercased, must begin with
// a doctype or html tag; "<p>Terms</p>" without a suffix is therefore plain text.
bool looksLikeHtml(const QByteArray &bytes, const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) return true;
    const QByteArray head = bytes.left(512).trimmed().toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html");
}
}  // namespace

LoadedText LoadedText::fromFile(const QString &path) {
    const QFileInfo info(path);
    // An RTFD package is a folder, so it fails isFile; an oversized file is refused before any
    // byte is read.
    if (!info.isFile() || info.size() > kMaxTextBytes) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return fromBytes(f.readAll(), path);
}

LoadedText LoadedText::fromBytes(const QByteArray &bytes, const QString &fileName) {
    LoadedText t;
    // RTF is tested first, so an RTF file named .html is still RTF.
    if (RtfConverter::looksLikeRtf(bytes)) {
        const auto r = RtfConverter::toHtml(bytes);
        // A refused conversion, such as groups nested too deeply, returns t still Unreadable with
        // no bytes kept.
        if (!r.ok) return t;
        t._format = Format::Rtf;
        t._content = r.html;
    } else if (looksLikeHtml(bytes, fileName)) {
        t._format = Format::Html;
        t._content = QString::fromUtf8(bytes);
    } else {
        t._format = Format::Plain;
        t._content = QString::fromUtf8(bytes);
    }
    // The original bytes are kept so a save reproduces the file exactly.
    t._bytes = bytes;
    return t;
}

QString LoadedText::suffix() const {
    switch (_format) {
    case Format::Rtf: return QStringLiteral("rtf");
    case Format::Html: return QStringLiteral("html");
    case Format::Plain: return QStringLiteral("txt");
    case Format::Unreadable: break;
    }
    return {};
}

bool LoadedText::saveTo(const QString &path, QString *error) const {
    if (!isReadable()) {
        if (error) *error = QStringLiteral("There is no text to save.");
        return false;
    }
    // Written beside the target and renamed into place, so a failed write leaves no half file.
    QSaveFile f(path);
    // A short write or a failed commit reports errorString; an uncommitted QSaveFile discards its
    // temporary file instead of touching the target.
    if (!f.open(QIODevice::WriteOnly) || f.write(_bytes) != _bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}
