/*
 * Decides, before any parse, whether a property list holds a container inside another, choosing by
 * the "bplist" prefix between a tag scan of the XML text and a walk of the binary form's trailer,
 * offset table and root object. Neither path builds a tree or recurses, so the cost stays flat
 * however deep the input nests. Each path returns false on data it cannot make sense of.
 */
#include "PlistNesting.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstring>

namespace {

// The characters accepted in a tag name; any other ends it, so "<!DOCTYPE" yields an empty name
// that never counts as a container.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

// The XML form, scanned as tags without parsing: comments, processing instructions,
// declarations and CDATA sections are skipped whole.
bool xmlHasNestedContainer(const QByteArray &data) {
    const char *p = data.constData();
    const char *end = p + data.size();
    int depth = 0;
    // Returns the position just past the first `marker` at or after `from`, or `end` when it never
    // appears, so an unterminated comment or section ends the scan.
    auto skipPast = [&](const char *from, const char *marker) {
        const QByteArrayView rest(from, end - from);
        const qsizetype at = rest.indexOf(QByteArrayView(marker));
        return at < 0 ? end : from + at + qsizetype(std::strlen(marker));
    };
    while (p < end) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        const QByteArrayView rest(p, end - p);
        if (rest.startsWith("<!--")) {
            p = skipPast(p + 4, "-->");
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
            continue;
        }
        if (rest.startsWith("<?")) {
            p = skipPast(p + 2, "?>");
            continue;
        }
        const bool closing = rest.startsWith("</");
        const char *name = p + (closing ? 2 : 1);
        const char *nameEnd = name;
        while (nameEnd < end && isNameChar(*nameEnd))
            ++nameEnd;
        const QByteArrayView tag(name, nameEnd - name);
        const char *close = static_cast<const char *>(std::memchr(nameEnd, '>', size_t(end - nameEnd)));
        if (!close)
            break;
        // close lies past the '<', so close[-1] is always inside the data; "<array/>" opens
        // nothing and leaves the depth as it was.
        const bool selfClosing = close[-1] == '/';
        // Only array and dict tags move the depth; any other element is stepped over.
        // "<array><dict>" takes the depth to 1, then 2, and the second open returns true.
        if (tag == "array" || tag == "dict") {
            if (closing)
                --depth;
            else if (!selfClosing && ++depth > 1)
                return true;
        }
        p = close + 1;
    }
    return false;
}

// Reads `n` bytes as one unsigned big-endian number: the bytes 0x01 0x02 give 0x0102, which is
// 258.
uint64_t bigEndian(const uint8_t *p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The binary form: only the root's own elements are looked at, as nothing else can lie
// inside a container whose elements hold nothing. Whatever does not add up is left to libplist,
// which refuses it (it checks every size and offset itself).
bool binaryHasNestedContainer(const QByteArray &data) {
    const auto *d = reinterpret_cast<const uint8_t *>(data.constData());
    const uint64_t size = uint64_t(data.size());
    if (size < 8 + 32)
        return false;
    // The last 32 bytes: the offset width at byte 6, the reference width at byte 7, then the
    // object count, root index and offset-table position, 8 bytes each.
    const uint8_t *trailer = d + size - 32;
    const uint64_t offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t objects = bigEndian(trailer + 8, 8), root = bigEndian(trailer + 16, 8);
    const uint64_t table = bigEndian(trailer + 24, 8);
    // The last test checks that `objects` offsets of `offsetSize` bytes fit between the table and
    // the trailer, written as a division so that the product cannot overflow.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || root >= objects || table > size - 32 ||
        objects > (size - 32 - table) / offsetSize)
        return false;
    auto objectAt = [&](uint64_t index) -> const uint8_t * {
        if (index >= objects)
            return nullptr;
        const uint64_t offset = bigEndian(d + table + index * offsetSize, size_t(offsetSize));
        return offset < size - 32 ? d + offset : nullptr;
    };
    const uint8_t *rootObject = objectAt(root);
    if (!rootObject)
        return false;
    const int rootType = rootObject[0] >> 4;
    if (rootType < 0xA || rootType > 0xD)
        return false;   // no container at all
    const uint8_t *refs = rootObject + 1;
    uint64_t count = rootObject[0] & 0x0F;
    // A low nibble of 15 means the count does not fit in four bits. The integer's own low nibble
    // gives its width as a power of two, so a marker of 0x11 is followed by a 2-byte count.
    if (count == 0x0F) {
        // The count follows as an integer object.
        if (refs >= trailer || (refs[0] >> 4) != 0x1)
            return false;
        const uint64_t bytes = uint64_t(1) << (refs[0] & 0x0F);
        if (bytes > 8 || uint64_t(trailer - refs) < 1 + bytes)
            return false;
        count = bigEndian(refs + 1, size_t(bytes));
        refs += 1 + bytes;
    }
    if (rootType == 0xD)
        count *= 2;   // the keys' references, then the values'
    if (count > uint64_t(trailer - refs) / refSize)
        return false;
    // A reference that points outside the data is skipped rather than ending the check.
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *element = objectAt(bigEndian(refs + i * refSize, size_t(refSize)));
        if (!element)
            continue;
        const int type = element[0] >> 4;
        if (type == 0xA || type == 0xB || type == 0xC || type == 0xD)
            return true;
    }
    return false;
}

}  // namespace

bool plistHasNestedContainer(const QByteArray &data) {
    if (data.startsWith("bplist"))
        return binaryHasNestedContainer(data);
    return xmlHasNestedContainer(data);
}
