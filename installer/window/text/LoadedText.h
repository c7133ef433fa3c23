#pragma once
// A read me or licence file as the installer loads it: its format (RTF, HTML or plain text),
// the bytes as read, and the HTML or plain text to show. A folder (an RTFD package) or a file
// that cannot be read is unreadable and shows nothing. Qt Core only.
#include <QByteArray>
#include <QString>

class LoadedText {
public:
    enum class Format { Unreadable, Rtf, Html, Plain };

    static LoadedText fromFile(const QString &path);
    static LoadedText fromBytes(const QByteArray &bytes, const QString &fileName);

    Format format() const { return _format; }
    bool isReadable() const { return _format != Format::Unreadable; }
    // The HTML to show for RTF and HTML, the text itself for plain text.
    const QString &content() const { return _content; }
    const QByteArray &bytes() const { return _bytes; }
    // The file name suffix that matches the format ("rtf", "html", "txt").
    QString suffix() const;
    // Writes the text, in the format it was read, to `path`; false with `error` set when it fails.
    bool saveTo(const QString &path, QString *error) const;

private:
    Format _format = Format::Unreadable;
    QString _content;
    QByteArray _bytes;
};
