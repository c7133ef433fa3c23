#include "RtfConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray in = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto r = RtfConverter::toHtml(in);
    // Refused input says why; accepted input is a whole HTML document.
    if (!r.ok && r.error.isEmpty()) std::abort();
    if (r.ok && !r.html.endsWith(QLatin1String("</body></html>"))) std::abort();
    return 0;
}
