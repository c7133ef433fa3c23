// Old-style text property lists, written and read by hand: libplist 2.2 reads and writes only
// the XML and binary forms.
#include "TextPlist.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

void writeString(QString &out, const QString &s) {
    out += QLatin1Char('"');
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default:
            // Control characters, and surrogates (a lone one would not survive the UTF-8 of an
            // argument), are escaped.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate())
                out += QStringLiteral("\\U%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

void writeValue(QString &out, const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out += QLatin1Char('{');
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            writeString(out, it.key());
            out += QLatin1String(" = ");
            writeValue(out, it.value());
            out += QLatin1String("; ");
        }
        out += QLatin1Char('}');
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        out += QLatin1Char('(');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out += QLatin1String(", ");
            writeValue(out, list[i]);
        }
        out += QLatin1Char(')');
        break;
    }
    case QMetaType::Bool:
        writeString(out, value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    default:
        writeString(out, value.toString());
    }
}

bool isBareChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '$' || u == '+' || u == '/' || u == ':' || u == '.' || u == '-';
}

class Parser {
public:
    explicit Parser(QStringView text) : text_(text) {}

    std::optional<QVariant> parseDocument(QString *error) {
        std::optional<QVariant> value = parseValue(0);
        if (value) {
            skipSpace();
            if (error_.isEmpty() && pos_ != text_.size())
                fail(QStringLiteral("unexpected text after the value"));
        }
        if (!error_.isEmpty()) {
            if (error)
                *error = QStringLiteral("%1 at offset %2").arg(error_).arg(pos_);
            return std::nullopt;
        }
        return value;
    }

private:
    void fail(const QString &message) {
        if (error_.isEmpty())
            error_ = message;
    }

    bool atEnd() const { return pos_ >= text_.size(); }

    void skipSpace() {
        while (!atEnd()) {
            const QChar c = text_[pos_];
            if (c.isSpace()) {
                ++pos_;
            } else if (c == QLatin1Char('/') && pos_ + 1 < text_.size() && text_[pos_ + 1] == QLatin1Char('/')) {
                while (!atEnd() && text_[pos_] != QLatin1Char('\n'))
                    ++pos_;
            } else if (c == QLatin1Char('/') && pos_ + 1 < text_.size() && text_[pos_ + 1] == QLatin1Char('*')) {
                const qsizetype end = text_.indexOf(QLatin1String("*/"), pos_ + 2);
                if (end < 0) {
                    fail(QStringLiteral("unterminated comment"));
                    pos_ = text_.size();
                    return;
                }
                pos_ = end + 2;
            } else {
                return;
            }
        }
    }

    std::optional<QVariant> parseValue(int depth) {
        skipSpace();
        if (!error_.isEmpty())
            return std::nullopt;
        if (atEnd()) {
            fail(QStringLiteral("a value is missing"));
            return std::nullopt;
        }
        const QChar c = text_[pos_];
        if (c == QLatin1Char('{') || c == QLatin1Char('(')) {
            if (depth >= kTextPlistMaxDepth) {
                fail(QStringLiteral("nested too deeply"));
                return std::nullopt;
            }
            return c == QLatin1Char('{') ? parseDictionary(depth + 1) : parseArray(depth + 1);
        }
        if (c == QLatin1Char('"')) {
            std::optional<QString> s = parseQuoted();
            return s ? std::optional<QVariant>(*s) : std::nullopt;
        }
        if (isBareChar(c)) {
            const qsizetype start = pos_;
            while (!atEnd() && isBareChar(text_[pos_]))
                ++pos_;
            return QVariant(text_.mid(start, pos_ - start).toString());
        }
        fail(QStringLiteral("unexpected character"));
        return std::nullopt;
    }

    std::optional<QVariant> parseDictionary(int depth) {
        ++pos_;  // '{'
        QVariantMap map;
        for (;;) {
            skipSpace();
            if (!error_.isEmpty())
                return std::nullopt;
            if (atEnd()) {
                fail(QStringLiteral("unterminated dictionary"));
                return std::nullopt;
            }
            if (text_[pos_] == QLatin1Char('}')) {
                ++pos_;
                return QVariant(map);
            }
            std::optional<QVariant> key = parseValue(depth);
            if (!key)
                return std::nullopt;
            if (key->typeId() != QMetaType::QString) {
                fail(QStringLiteral("a dictionary key is not a string"));
                return std::nullopt;
            }
            if (!expect(QLatin1Char('=')))
                return std::nullopt;
            std::optional<QVariant> value = parseValue(depth);
            if (!value)
                return std::nullopt;
            if (!expect(QLatin1Char(';')))
                return std::nullopt;
            map.insert(key->toString(), *value);
        }
    }

    std::optional<QVariant> parseArray(int depth) {
        ++pos_;  // '('
        QVariantList list;
        skipSpace();
        if (!atEnd() && text_[pos_] == QLatin1Char(')')) {
            ++pos_;
            return QVariant(list);
        }
        for (;;) {
            std::optional<QVariant> value = parseValue(depth);
            if (!value)
                return std::nullopt;
            list.append(*value);
            skipSpace();
            if (!error_.isEmpty())
                return std::nullopt;
            if (atEnd()) {
                fail(QStringLiteral("unterminated array"));
                return std::nullopt;
            }
            if (text_[pos_] == QLatin1Char(')')) {
                ++pos_;
                return QVariant(list);
            }
            if (!expect(QLatin1Char(',')))
                return std::nullopt;
            skipSpace();
            if (!atEnd() && text_[pos_] == QLatin1Char(')')) {  // a trailing comma
                ++pos_;
                return QVariant(list);
            }
        }
    }

    bool expect(QChar c) {
        skipSpace();
        if (!error_.isEmpty())
            return false;
        if (atEnd() || text_[pos_] != c) {
            fail(QStringLiteral("expected '%1'").arg(c));
            return false;
        }
        ++pos_;
        return true;
    }

    static int hexValue(QChar c) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    }

    std::optional<QString> parseQuoted() {
        ++pos_;  // '"'
        QString out;
        while (!atEnd()) {
            const QChar c = text_[pos_++];
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (atEnd())
                break;
            const QChar e = text_[pos_++];
            switch (e.unicode()) {
            case 'n': out += QLatin1Char('\n'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'a': out += QLatin1Char('\a'); break;
            case 'v': out += QLatin1Char('\v'); break;
            case 'U': {
                if (pos_ + 4 > text_.size()) {
                    fail(QStringLiteral("short \\U escape"));
                    return std::nullopt;
                }
                char16_t u = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(text_[pos_ + i]);
                    if (h < 0) {
                        fail(QStringLiteral("bad \\U escape"));
                        return std::nullopt;
                    }
                    u = char16_t(u * 16 + h);
                }
                pos_ += 4;
                out += QChar(u);
                break;
            }
            default:
                if (e.unicode() >= '0' && e.unicode() <= '7') {
                    int v = e.unicode() - '0';
                    for (int i = 0; i < 2 && !atEnd() && text_[pos_].unicode() >= '0' && text_[pos_].unicode() <= '7'; ++i)
                        v = v * 8 + (text_[pos_++].unicode() - '0');
                    out += QChar(char16_t(v));
                } else {
                    out += e;  // \\ \" and any other escaped character stand for themselves
                }
            }
        }
        fail(QStringLiteral("unterminated string"));
        return std::nullopt;
    }

    QStringView text_;
    qsizetype pos_ = 0;
    QString error_;
};

}  // namespace

QString writeTextPlist(const QVariant &value) {
    QString out;
    writeValue(out, value);
    return out;
}

std::optional<QVariant> parseTextPlist(const QString &text, QString *error) {
    if (text.size() > kTextPlistMaxLength) {
        if (error)
            *error = QStringLiteral("the text is longer than %1 characters").arg(kTextPlistMaxLength);
        return std::nullopt;
    }
    return Parser(text).parseDocument(error);
}
