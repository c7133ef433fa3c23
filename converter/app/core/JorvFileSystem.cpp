/*
 * Path helpers, UTF-8-aware cutting and counting of names, a case- and diacritic-insensitive
 * suffix test, the numbered unique-name search and the depth-first folder walk. Existence tests
 * use lstat, so a dangling link still occupies its name. The walk reads and sorts each folder's
 * whole item list before calling back, then enters subfolders in that order. Past the depth limit
 * it hands over to a second walk that reports files only.
 */
#include "JorvFileSystem.h"

#include "CAACAction.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

// lstat rather than stat: a link is tested itself, not its target, so a dangling link counts as
// existing.
bool MavPathExists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// An empty folder yields the bare name, and a trailing '/' is not doubled: "a/" and "b" give
// "a/b".
std::string MavJoin(const std::string &folder, const std::string &name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b" and "name" gives "name". A lone "/" is
// kept as is and yields "".
std::string MavLastComponent(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "/a/b/" gives "/a", "/a" gives "/", and a name without any '/' gives ".".
std::string MavParentFolder(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

// Every byte except a UTF-8 continuation byte (10xxxxxx) starts a character.
static bool isCharStart(unsigned char c) { return (c & 0xC0) != 0x80; }

std::string MavCutToBytes(const std::string &name, size_t maxBytes) {
    if (name.size() <= maxBytes)
        return name;
    size_t cut = maxBytes;
    // name[cut] is the first byte dropped. Stepping back while it is a continuation byte keeps a
    // multi-byte character whole: "aé" (61 C3 A9) cut to 2 gives "a".
    while (cut > 0 && !isCharStart(static_cast<unsigned char>(name[cut])))
        --cut;
    return name.substr(0, cut);
}

// Counts the bytes that start a character.
size_t MavCharCount(const std::string &name) {
    return size_t(std::count_if(name.begin(), name.end(),
                                [](char c) { return isCharStart(static_cast<unsigned char>(c)); }));
}

static QString foldedForCompare(const std::string &s) {
    // NFD splits an accented letter into its base and a combining mark. Dropping the non-spacing
    // marks and then case-folding makes "SONG.MÉ" end with ".me".
    const QString decomposed = QString::fromUtf8(s).normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

bool PStrEndsWith(const std::string &name, const std::string &suffix) {
    return foldedForCompare(name).endsWith(foldedForCompare(suffix));
}

int JorvGetUniqueHFSFilename(const std::string &folder, const std::string &wanted, std::string *name) {
    if (!MavPathExists(MavJoin(folder, wanted))) {
        *name = wanted;
        return 0;
    }
    // With no usable '.', the whole name is the stem. A name starting with '.', such as ".m4a",
    // gets an empty stem and the extension ".m4a".
    std::string stem = wanted, ext;
    const size_t dot = wanted.rfind('.');
    if (dot != std::string::npos && dot + 1 < wanted.size()) {
        stem = wanted.substr(0, dot);
        ext = wanted.substr(dot);
    }
    if (ext.size() > kMavNameMax - 4) {   // an "extension" that leaves no room: none
        stem = wanted;
        ext.clear();
    }
    // The stem leaves room for ".NN" plus the extension. With ".m4a" it is cut to 248 bytes, so
    // the longest candidate is 248 + 3 + 4 = 255 bytes.
    stem = MavCutToBytes(stem, kMavNameMax - 3 - ext.size());   // room for ".99"
    // The numbers are tried in order, and the first free one wins. When all 99 are taken, the
    // result is dupFNErr and *name is left unchanged.
    for (int n = 1; n <= 99; ++n) {
        const std::string candidate = stem + '.' + std::to_string(n) + ext;
        if (!MavPathExists(MavJoin(folder, candidate))) {
            *name = candidate;
            return 0;
        }
    }
    return dupFNErr;
}

namespace {
// The items of one folder, in name order: files (links to files count as files) and folders
// whose name does not begin with '.'. An unreadable folder (or one that vanished) has none.
std::vector<JorvItem> FolderItems(const std::string &dir) {
    std::vector<JorvItem> items;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            const std::string entry = e->d_name;
            if (entry == "." || entry == "..")
                continue;
            JorvItem item;
            item.name = entry;
            item.path = MavJoin(dir, entry);
            struct stat st;
            // An entry removed between readdir and lstat is passed over.
            if (::lstat(item.path.c_str(), &st) != 0)
                continue;
            if (S_ISLNK(st.st_mode)) {
                // A link to a file is the file; a link to a folder is not followed.
                if (::stat(item.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
            }
            if (S_ISDIR(st.st_mode)) {
                // Only folders are hidden by a leading '.'; files such as ".cover.jpg" are kept.
                if (entry[0] == '.')
                    continue;
                item.isFolder = true;
            } else if (!S_ISREG(st.st_mode)) {
                continue;   // FIFOs, devices and sockets
            }
            items.push_back(std::move(item));
        }
        ::closedir(d);
    }
    // Names are compared as bytes, not by locale.
    std::sort(items.begin(), items.end(), [](const JorvItem &a, const JorvItem &b) { return a.name < b.name; });
    return items;
}
}  // namespace

int JorvFSIterateContainer(const std::string &folder, int maxLevels, const JorvIterateCallback &callback) {
    // The files below a folder the limit keeps the walk out of, each told as beyond the limit.
    // Returns 1 when the callback asked to stop.
    std::function<int(const std::string &, int)> beyond = [&](const std::string &dir, int depth) -> int {
        // Ignores maxLevels and goes down every level. Depth keeps growing, so a file two folders
        // below a limited folder at depth 2 is told at depth 4.
        for (JorvItem &item : FolderItems(dir)) {
            if (item.isFolder) {
                if (beyond(item.path, depth + 1))
                    return 1;
                continue;
            }
            item.beyondLimit = true;
            if (callback(depth + 1, &item))
                return 1;
        }
        return 0;
    };
    std::function<int(const std::string &, int)> walk = [&](const std::string &dir, int depth) -> int {
        // With maxLevels 2, a folder at depth 2 is reported by its parent's loop but not entered.
        // Its files come through beyond with depth 3 and beyondLimit set, and it gets no end call.
        if (maxLevels > 0 && depth >= maxLevels)
            return beyond(dir, depth);
        int result = 0;
        for (const JorvItem &item : FolderItems(dir)) {
            // A folder is reported before it is entered, so returning true for it stops the walk
            // without entering it.
            if (callback(depth + 1, &item)) {
                result = 1;
                break;
            }
            if (item.isFolder) {
                result = walk(item.path, depth + 1);
                if (result)
                    break;
            }
        }
        // The end-of-folder call is made only when nothing stopped the walk.
        if (result == 0 && callback(depth, nullptr))
            result = 1;
        return result;
    };
    struct stat st;
    // stat follows links, so the starting folder may be a link to a folder.
    if (::stat(folder.c_str(), &st) != 0)
        return fnfErr;
    if (!S_ISDIR(st.st_mode))
        return dirNFErr;
    // A stop requested by the callback becomes userCanceledErr; a finished walk returns 0.
    return walk(folder, 0) ? userCanceledErr : 0;
}
