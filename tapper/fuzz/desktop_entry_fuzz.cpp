// Feeds any bytes to the desktop entry reader as an entry file. Whatever it reads, its
// arguments are made of the Exec line's own characters: together never longer than the text.
#include "DesktopEntry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype total = 0;
    for (const QString &arg : DesktopEntry::command(text))
        total += arg.size();
    if (total > text.size())
        abort();
    return 0;
}
