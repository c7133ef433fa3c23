// installtool's argument as any bytes: the text property-list parser and the request reader must
// refuse or accept without crashing, and what they accept must survive writing and reading again.
#include "TextPlist.h"
#include "ToolRequest.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto value = parseTextPlist(text)) {
        const auto again = parseTextPlist(writeTextPlist(*value));
        if (!again || writeTextPlist(*again) != writeTextPlist(*value))
            std::abort();
    }
    if (const auto request = parseToolRequest(text)) {
        const auto again = parseToolRequest(toolRequestText(*request));
        if (!again || toolRequestText(*again) != toolRequestText(*request))
            std::abort();
    }
    return 0;
}
