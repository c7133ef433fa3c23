#include "FolderModel.h"

#include "AudioKit.h"
#include "Defaults.h"
#include "DefaultsKeys.h"
#include "FileAccess.h"
#include "SrkTrace.h"
#include "SrkUtils.h"

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool endsWithNoCase(const QByteArray &name, const char *suffix) {
    const qsizetype n = qsizetype(std::strlen(suffix));
    if (name.size() < n)
        return false;
    const char *p = name.constData() + name.size() - n;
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
bool playableByName(const QByteArray &name, const FullPath &fullPath) {
    if (endsWithNoCase(name, ".mp3"))
        return false;
    if (endsWithNoCase(name, ".aif") || endsWithNoCase(name, ".aiff") || endsWithNoCase(name, ".wav") ||
        endsWithNoCase(name, ".sd2"))
        return true;
    return AudioKit::canPlayFile(fullPath(), false);
}

// The sort key: the name case-folded. Plain ASCII names (most sample names) are folded
// here in one pass; others by Qt's full case folding.
QString foldedName(const QString &name) {
    const qsizetype n = name.size();
    const QChar *src = name.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (src[i].unicode() >= 0x80)
            return name.toCaseFolded();
    QString out(n, Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i].unicode();
        dst[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    return out;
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

    std::vector<RawEntry> entries;
    ++directoryReads_;
    reader_(path, &entries);  // an unreadable folder lists as empty, and is cached as such

    struct Taken {
        QString name;
        QString folded;  // the sort key
        int attr;
        // The key's first eight UTF-16 units packed in order, so that most comparisons
        // are two integer comparisons (a name holds no U+0000, so padding sorts first).
        uint64_t prefixHigh = 0, prefixLow = 0;
    };
    std::vector<Taken> taken;
    taken.reserve(entries.size());
    const QByteArray folder = SrkUtils::nativePathBytes(path) + '/';
    std::string full;
    for (const RawEntry &e : entries) {
        if (e.name.startsWith('.'))
            continue;
        // The full path is formed only when something has to be asked of the file itself.
        const auto fullPath = [&]() -> const std::string & {
            full.assign(folder.constData(), size_t(folder.size()));
            full.append(e.name.constData(), size_t(e.name.size()));
            return full;
        };
        // The directory entry tells folders from files; only links and entries of unknown
        // type need a stat, which follows links as the listing must.
        bool isFolder = e.type == DT_DIR;
        if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
            struct stat st;
            isFolder = srk::statPath(fullPath(), &st) && S_ISDIR(st.st_mode);
        }
        int attr;
        if (isFolder)
            attr = 1;
        else if (showAll || playableByName(e.name, fullPath))
            attr = 0;
        else
            continue;
        QString name = SrkUtils::pathFromNative(e.name);
        QString folded = foldedName(name);
        uint64_t units[2] = {0, 0};
        for (qsizetype i = 0; i < 8 && i < folded.size(); ++i)
            units[i / 4] |= uint64_t(folded[i].unicode()) << (48 - 16 * (i % 4));
        taken.push_back({std::move(name), std::move(folded), attr, units[0], units[1]});
    }

    // Sort names case-insensitively and carry the attributes along. Equal names under
    // case folding keep a fixed order by exact comparison.
    std::sort(taken.begin(), taken.end(), [](const Taken &a, const Taken &b) {
        if (a.prefixHigh != b.prefixHigh)
            return a.prefixHigh < b.prefixHigh;
        if (a.prefixLow != b.prefixLow)
            return a.prefixLow < b.prefixLow;
        const int c = a.folded.compare(b.folded);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    _browserCacheContents.reserve(qsizetype(taken.size()));
    _browserCacheContentsAttrs.reserve(qsizetype(taken.size()));
    for (Taken &t : taken) {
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
