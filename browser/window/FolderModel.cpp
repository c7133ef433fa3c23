#include "FolderModel.h"

#include "AudioKit.h"
#include "Defaults.h"
#include "DefaultsKeys.h"
#include "FileAccess.h"
#include "SrkTrace.h"
#include "SrkUtils.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool endsWithNoCase(QByteArrayView name, const char *suffix) {
    const qsizetype n = qsizetype(std::strlen(suffix));
    if (name.size() < n)
        return false;
    const char *p = name.data() + name.size() - n;
    for (qsizetype i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// The playability test of a listed file, with its name's ending decided without forming
// the path (the answer AudioKit::canPlayFile gives for these endings); anything else is
// asked of the file itself.
template <typename FullPath>
bool playableByName(QByteArrayView name, const FullPath &fullPath) {
    if (endsWithNoCase(name, ".mp3"))
        return false;
    if (endsWithNoCase(name, ".aif") || endsWithNoCase(name, ".aiff") || endsWithNoCase(name, ".wav") ||
        endsWithNoCase(name, ".sd2"))
        return true;
    return AudioKit::canPlayFile(fullPath(), false);
}

bool isAscii(const QString &name) {
    const QChar *p = name.constData();
    for (qsizetype i = 0, n = name.size(); i < n; ++i)
        if (p[i].unicode() >= 0x80)
            return false;
    return true;
}

// Compares two ASCII names as their lower-case forms: negative, zero or positive.
int compareAsciiNoCase(const QString &a, const QString &b) {
    const QChar *p = a.constData(), *q = b.constData();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = p[i].unicode(), y = q[i].unicode();
        if (x == y)
            continue;
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool srkIsFolder(const QString &path) {
    struct stat st;
    return srk::statPath(SrkUtils::nativePath(path), &st) && S_ISDIR(st.st_mode);
}

FolderModel::FolderModel() : reader_(&FolderModel::readDirectory) {}

bool FolderModel::readDirectory(const QString &path, std::vector<RawEntry> *entries) {
    // Through a descriptor, so that a folder of any depth is read.
    const int fd = srk::openPath(SrkUtils::nativePath(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        entries->push_back({QByteArray(n), entry->d_type});
    }
    ::closedir(dir);
    return true;
}

const QStringList &FolderModel::directoryContentsAtPath(const QString &path) {
    if (!_browserCachePath.isNull() && path == _browserCachePath)
        return _browserCacheContents;
    const bool showAll = Defaults::boolForKey(OnlyShowAudioFilesKey);

    _browserCachePath = path;
    _browserCacheContents.clear();
    _browserCacheContentsAttrs.clear();

    ++directoryReads_;
    // The sort key is the name case-folded. Most sample names are plain ASCII, whose folding
    // is lower case: for those it is not stored, and a comparison of two of them folds as it
    // goes; other names keep Qt's case folding of the whole name.
    struct Taken {
        QString name;
        QString folded;  // empty for an ASCII name
        int attr;
        bool ascii;
        // The key's first sixteen UTF-16 units packed in order, so that most comparisons
        // are integer comparisons (a name holds no U+0000, so padding sorts first).
        std::array<uint64_t, 4> prefix{};
        QString key() const { return ascii ? name.toLower() : folded; }
    };
    std::vector<Taken> taken;
    const QByteArray folder = SrkUtils::nativePathBytes(path) + '/';
    std::string full;
    // One entry of the folder: kept (with its attribute and sort key) or left out.
    auto take = [&](QByteArrayView entryName, unsigned char type) {
        if (entryName.startsWith('.'))
            return;
        // The full path is formed only when something has to be asked of the file itself.
        const auto fullPath = [&]() -> const std::string & {
            full.assign(folder.constData(), size_t(folder.size()));
            full.append(entryName.data(), size_t(entryName.size()));
            return full;
        };
        // The directory entry tells folders from files; only links and entries of unknown
        // type need a stat, which follows links as the listing must.
        bool isFolder = type == DT_DIR;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st;
            isFolder = srk::statPath(fullPath(), &st) && S_ISDIR(st.st_mode);
        }
        int attr;
        if (isFolder)
            attr = 1;
        else if (showAll || playableByName(entryName, fullPath))
            attr = 0;
        else
            return;
        // A name of plain ASCII bytes is the same text as characters; only others are decoded.
        const bool asciiBytes = std::all_of(entryName.begin(), entryName.end(),
                                            [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        QString name = asciiBytes ? QString::fromLatin1(entryName.data(), entryName.size())
                                  : SrkUtils::pathFromNative(entryName);
        const bool ascii = asciiBytes || isAscii(name);
        QString folded = ascii ? QString() : name.toCaseFolded();
        const QString &key = ascii ? name : folded;
        std::array<uint64_t, 4> prefix{};
        const QChar *k = key.constData();
        for (qsizetype i = 0; i < 16 && i < key.size(); ++i) {
            char16_t c = k[i].unicode();
            if (ascii && c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            prefix[size_t(i / 4)] |= uint64_t(c) << (48 - 16 * (i % 4));
        }
        taken.push_back({std::move(name), std::move(folded), attr, ascii, prefix});
    };
    // An unreadable folder lists as empty, and is cached as such.
    if (customReader_) {
        std::vector<RawEntry> entries;
        reader_(path, &entries);
        taken.reserve(entries.size());
        for (const RawEntry &e : entries)
            take(QByteArrayView(e.name), e.type);
    } else {
        // The folder's entries go straight from the directory stream into the listing,
        // without a copy of each name.
        const int fd = srk::openPath(SrkUtils::nativePath(path), O_RDONLY | O_DIRECTORY);
        if (DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
            // The folder's size in bytes gives a rough count of its entries: room for about
            // that many is made at once (the list still grows if it holds more).
            struct stat st;
            if (::fstat(fd, &st) == 0 && st.st_size > 0)
                taken.reserve(size_t(std::min<off_t>(st.st_size / 24, 1 << 18)));
            while (const dirent *entry = ::readdir(dir))
                take(QByteArrayView(entry->d_name), entry->d_type);
            ::closedir(dir);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }

    // Sort names case-insensitively and carry the attributes along. Equal names under
    // case folding keep a fixed order by exact comparison. What is sorted is a small record
    // per entry (the packed prefix and the entry's place), not the entries themselves.
    struct Order {
        std::array<uint64_t, 4> prefix;
        uint32_t index;
    };
    std::vector<Order> order(taken.size());
    for (size_t i = 0; i < taken.size(); ++i)
        order[i] = {taken[i].prefix, uint32_t(i)};
    std::sort(order.begin(), order.end(), [&taken](const Order &x, const Order &y) {
        for (size_t w = 0; w < 4; ++w)
            if (x.prefix[w] != y.prefix[w])
                return x.prefix[w] < y.prefix[w];
        const Taken &a = taken[x.index], &b = taken[y.index];
        // ASCII names compare case-insensitively as they are (the same as comparing their
        // lower-case forms); otherwise the folded forms are compared.
        const int c = a.ascii && b.ascii ? compareAsciiNoCase(a.name, b.name) : a.key().compare(b.key());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    _browserCacheContents.reserve(qsizetype(taken.size()));
    _browserCacheContentsAttrs.reserve(qsizetype(taken.size()));
    for (const Order &o : order) {
        Taken &t = taken[o.index];
        _browserCacheContents.append(std::move(t.name));
        _browserCacheContentsAttrs.append(t.attr);
    }
    srkTrace(QStringLiteral("listed %1 (%2 entries)").arg(path).arg(_browserCacheContents.size()));
    return _browserCacheContents;
}

QString FolderModel::listingPathFor(const QString &folder) {
    return folder == QLatin1String("/") ? folder : QStringLiteral("/") + folder;
}

QString FolderModel::pathForColumn(int column, const QStringList &selectedNames) {
    if (column <= 0)
        return QStringLiteral("/");
    QString browserPath;
    for (int i = 0; i < column && i < selectedNames.size(); ++i)
        browserPath += QLatin1Char('/') + selectedNames[i];
    if (browserPath.isEmpty())
        browserPath = QStringLiteral("/");
    return QStringLiteral("/") + browserPath;
}
