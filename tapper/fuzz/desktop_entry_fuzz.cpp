// Feeds any bytes to the desktop entry readers as an entry file. Whatever it reads, the
// command's arguments are made of the Exec line's own characters: together never longer
// than the text; an entry taken for an audio player has a name, and the name is the text's own.
#include "DesktopEntry.h"
#include "PlayerChoices.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype total = 0;
    for (const QString &arg : DesktopEntry::command(text))
        total += arg.size();
    if (total > text.size())
        abort();
    QString name;
    if (PlayerChoices::isAudioPlayerEntry(text, &name) && (name.isEmpty() || !text.contains(name)))
        abort();
    return 0;
}
