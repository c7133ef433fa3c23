#include "ConverterNames.h"

#include "CAACAction.h"
#include "JorvFileSystem.h"

#include <vector>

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

int MavTemporaryName(const std::string &folder, const std::string &sourceName, std::string *name) {
    std::vector<std::string> chars = splitChars(sourceName);
    if (chars.empty())
        return paramErr;
    long pos = long(chars.size()) - 1;
    auto joined = [&chars] {
        std::string s;
        for (const std::string &c : chars)
            s += c;
        return s;
    };
    std::string candidate = joined();
    while (MavPathExists(MavJoin(folder, candidate))) {
        // Characters not below 'z' (and every non-ASCII character) are not raised.
        while (pos >= 0 && !(chars[size_t(pos)].size() == 1 && static_cast<unsigned char>(chars[size_t(pos)][0]) < 'z'))
            --pos;
        if (pos < 0)
            return dupFNErr;
        char &c = chars[size_t(pos)][0];
        c = char(c + 1);
        if (c == '/')
            c = '0';
        candidate = joined();
    }
    *name = candidate;
    return 0;
}
