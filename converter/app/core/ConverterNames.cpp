#include "ConverterNames.h"

#include "CAACAction.h"
#include "JorvFileSystem.h"

#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {
// The name split into characters (UTF-8 sequences; a stray byte is a character of its own).
std::vector<std::string> splitChars(const std::string &s) {
    std::vector<std::string> chars;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80 || chars.empty())
            chars.emplace_back();
        chars.back().push_back(char(c));
    }
    return chars;
}
}  // namespace

std::string MavTargetName(const std::string &sourceName) {
    const std::vector<std::string> chars = splitChars(sourceName);
    const size_t n = chars.size();
    size_t stemChars = n;
    // The last '.' among the characters from the second-to-last down to the second.
    for (size_t i = n >= 2 ? n - 2 : 0; i >= 1 && i < n; --i) {
        if (chars[i] == ".") {
            if (n - 1 - i < 6)
                stemChars = i;
            break;
        }
    }
    std::string stem;
    for (size_t i = 0; i < stemChars; ++i)
        stem += chars[i];
    const std::string ext = PStrEndsWith(sourceName, ".m4a") ? ".m4a2" : ".m4a";
    return MavCutToBytes(stem, kMavNameMax - ext.size()) + ext;
}

int MavCreateUnfinishedFile(const std::string &folder, const std::string &sourceName, std::string *path) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string prefix = ".mavlet-", suffix = ".part";
    constexpr size_t kRandom = 6;
    std::string stem(1, '.');
    stem += MavCutToBytes(sourceName, kMavNameMax - 1 - prefix.size() - kRandom - suffix.size());
    stem += prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[kRandom];
        if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
            return -EIO;
        std::string name = stem;
        for (unsigned char b : bytes)
            name += kLetters[b % (sizeof kLetters - 1)];
        name += suffix;
        const std::string candidate = MavJoin(folder, name);
        // Exclusive creation: a name someone else holds is never opened; 0666 less the umask, as
        // any new document.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *path = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}
