/*
 * Converts between QString paths and the bytes the file system uses, so that names that are not
 * UTF-8 still round-trip. It also escapes paths for line-based text and reads and writes a file's
 * comment as an extended attribute. pathFromNative maps each byte outside valid UTF-8 to U+DC00
 * plus the byte, and nativePathBytes turns those units back into the same byte. The attribute
 * functions report errno values, with 0 meaning success.
 */
#include "SrkUtils.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

const char *const SrkUtils::kCommentAttribute = "user.xdg.comment";

namespace {
// The largest value Linux hands out for one extended attribute.
constexpr size_t kMaxAttributeSize = 64 * 1024;

// Falls back to EIO when errno was left 0, so a failed call never reports success.
int failure() { return errno != 0 ? errno : EIO; }
}  // namespace

QByteArray SrkUtils::nativePathBytes(const QString &path) {
    const qsizetype n = path.size();
    const QChar *units = path.constData();
    qsizetype i = 0;
    // A path that is all ASCII is converted in one call; otherwise the ASCII prefix is kept and
    // the rest encoded by hand.
    while (i < n && units[i].unicode() < 0x80)
        ++i;
    if (i == n)
        return path.toLatin1();
    QByteArray out = path.left(i).toLatin1();
    out.reserve(n + n / 2);
    for (; i < n; ++i) {
        uint32_t c = units[i].unicode();
        // A unit from U+DC80 to U+DCFF stands for one raw byte: U+DCE9 becomes the byte 0xE9.
        if (c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(units[i - 1].unicode()))) {
            out.append(char(c - 0xDC00));   // a byte of a name that is not UTF-8
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1].unicode()))
            c = QChar::surrogateToUcs4(char16_t(c), units[++i].unicode());
        if (c < 0x80) {
            out.append(char(c));
        } else if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        } else {
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string SrkUtils::nativePath(const QString &path) { return nativePathBytes(path).toStdString(); }

QString SrkUtils::pathFromNative(QByteArrayView bytes) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n && p[i] < 0x80)
        ++i;
    if (i == n)
        return QString::fromLatin1(bytes.data(), n);
    QString out = QString::fromLatin1(bytes.data(), i);
    out.reserve(n);
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        // One UTF-8 sequence: its length from the lead byte, then continuation bytes, no
        // overlong forms, no surrogates, nothing above U+10FFFF.
        int length = 0;
        uint32_t c = 0, min = 0;
        // The lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF leave `length` at 0, so they are kept as
        // bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, c = b & 0x07, min = 0x10000;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (p[i + k] & 0x3F);
        }
        // `min` rejects overlong forms: 0xE0 0x80 0x80 decodes to 0, below 0x800, so its first
        // byte is kept as U+DCE0 and the next two are each kept as bytes too.
        if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            // A lone byte 0xE9 becomes U+DCE9, which nativePathBytes turns back into 0xE9.
            out.append(QChar(char16_t(0xDC00 + b)));   // kept as its byte
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        i += length;
    }
    return out;
}

// Escapes newline, tab and backslash so that a path takes exactly one line of text. Doubling the
// backslash keeps a name that holds a backslash and an "n" apart from a name that holds a newline.
QByteArray SrkUtils::lineSafePath(const QString &path) {
    const QByteArray bytes = nativePathBytes(path);
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '\n': out.append("\\n"); break;
        case '\t': out.append("\\t"); break;
        case '\\': out.append("\\\\"); break;
        default: out.append(c); break;
        }
    }
    return out;
}

// Drops the first character when the second is a slash: "//music" gives "/music", and "x/y" gives
// "/y".
QString SrkUtils::stripSlashIfNeeded(const QString &path) {
    if (path.size() >= 2 && path.at(1) == QLatin1Char('/'))
        return path.mid(1);
    return path;
}

int SrkUtils::getComment(const QString &path, QString *comment) {
    if (path.isEmpty() || !comment)
        return EINVAL;
    const QByteArray native = nativePathBytes(path);
    // The attribute may change between asking its size and reading it: ask again when the
    // buffer turns out too small, but never read more than an attribute can hold.
    for (int attempt = 0; attempt < 4; ++attempt) {
        errno = 0;
        // A first call with no buffer only asks for the size.
        const ssize_t size = ::getxattr(native.constData(), kCommentAttribute, nullptr, 0);
        if (size < 0) {
            // ENODATA means the file has no comment, which is read as an empty one and counts as
            // success.
            if (errno == ENODATA) {  // no comment yet
                comment->clear();
                return 0;
            }
            return failure();
        }
        if (size_t(size) > kMaxAttributeSize)
            return E2BIG;
        // One byte more than reported. A value that has grown beyond that makes the read fail with
        // ERANGE and the loop asks again, at most four times before ERANGE is returned.
        std::vector<char> buffer(size_t(size) + 1);
        errno = 0;
        const ssize_t got = ::getxattr(native.constData(), kCommentAttribute, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == ERANGE)
                continue;
            if (errno == ENODATA) {
                comment->clear();
                return 0;
            }
            return failure();
        }
        size_t length = size_t(got);
        // Some tools store the text with its terminating NUL.
        while (length > 0 && buffer[length - 1] == '\0')
            --length;
        *comment = QString::fromUtf8(buffer.data(), qsizetype(length));
        return 0;
    }
    return ERANGE;
}

int SrkUtils::setComment(const QString &path, const QString &comment) {
    if (path.isEmpty())
        return EINVAL;
    const QByteArray native = nativePathBytes(path);
    errno = 0;
    if (comment.isEmpty()) {
        // An empty comment removes the attribute; ENODATA, meaning there was nothing to remove,
        // still counts as success once the file is found to exist.
        if (::removexattr(native.constData(), kCommentAttribute) == 0 || errno == ENODATA) {
            // Removing a comment that was never there still needs a file to remove it from.
            struct stat st;
            if (errno == ENODATA && ::stat(native.constData(), &st) != 0)
                return ENOENT;
            return 0;
        }
        return failure();
    }
    const QByteArray text = comment.toUtf8();
    if (size_t(text.size()) > kMaxAttributeSize)
        return E2BIG;
    // Flags of 0 create the attribute or replace one already there.
    if (::setxattr(native.constData(), kCommentAttribute, text.constData(), size_t(text.size()), 0) != 0)
        return failure();
    return 0;
}
