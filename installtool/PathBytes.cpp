#include "PathBytes.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// The length of the valid UTF-8 sequence at data[i] and its code point; 0 when it is not one.
int sequenceAt(const unsigned char *data, qsizetype size, qsizetype i, char32_t *code) {
    const unsigned char b = data[i];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    int length;
    char32_t min;
    if ((b & 0xE0) == 0xC0)
        length = 2, min = 0x80, *code = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        length = 3, min = 0x800, *code = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
        length = 4, min = 0x10000, *code = b & 0x07;
    else
        return 0;
    if (i + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((data[i + k] & 0xC0) != 0x80)
            return 0;
        *code = (*code << 6) | (data[i + k] & 0x3F);
    }
    if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

QString pathFromBytes(const QByteArray &bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int length = sequenceAt(data, bytes.size(), i, &code);
        if (length == 0) {
            out.append(QChar(char16_t(kEscapeBase + data[i])));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            const char32_t c = code - 0x10000;
            out.append(QChar(char16_t(0xD800 + (c >> 10))));
            out.append(QChar(char16_t(0xDC00 + (c & 0x3FF))));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return out;
}

QByteArray pathToBytes(const QString &path) {
    QByteArray out;
    out.reserve(path.size());
    qsizetype plain = 0;  // start of the run of ordinary text not yet written
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        // A low surrogate right after a high one is half of a real character, not an escape.
        if (isEscape(c) && !(i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode()))) {
            out += QStringView(path).mid(plain, i - plain).toUtf8();
            out += char(c - kEscapeBase);
            plain = i + 1;
        }
    }
    out += QStringView(path).mid(plain).toUtf8();
    return out;
}

bool pathHasRawBytes(const QString &path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isEscape(path.at(i).unicode()) && !(i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode())))
            return true;
    }
    return false;
}

QString printablePath(const QString &path) {
    QString out;
    out.reserve(path.size());
    auto hex = [&out](unsigned v) {
        out += QStringLiteral("\\x") + QString::number(v, 16).rightJustified(2, QLatin1Char('0'));
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
            hex(c);
        else if (isEscape(c) && !(i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode())))
            hex(c - kEscapeBase);
        else
            out += QChar(c);
    }
    return out;
}
