#include "TagDump.h"

#include "CMPEG4File.h"

#include <cstdio>
#include <cstdlib>

std::string MavTagDump(const UserDataRecord &userData,
                       const std::vector<std::pair<std::string, std::string>> &uncarried) {
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *memory = open_memstream(&buffer, &size);
    if (!memory)
        return {};
    JorvqDumpUserData(&userData, memory);
    std::fclose(memory);
    const std::string dump(buffer, size);
    std::free(buffer);
    // Only where a type stands is 0xA9 replaced: the tags' own text is written as it is.
    std::string shown;
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        end = end == std::string::npos ? dump.size() : end + 1;
        std::string line = dump.substr(start, end - start);
        if (line.rfind("'\xA9", 0) == 0)
            line.replace(1, 1, "\xC2\xA9");
        else if (line.rfind("Found ", 0) == 0) {
            const size_t at = line.find(" of type \xA9");
            if (at != std::string::npos)
                line.replace(at + 9, 1, "\xC2\xA9");
        }
        shown += line;
        start = end;
    }
    for (const auto &[name, value] : uncarried) {
        std::string oneLine = value;
        for (char &c : oneLine)
            if (c == '\n' || c == '\r')
                c = ' ';
        shown += "Not carried: " + name + " = " + oneLine + "\n";
    }
    return shown;
}
