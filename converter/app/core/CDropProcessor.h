#pragma once
// Turns dropped or opened items into action groups of the queue: the destination by the
// destination choice, the group's 'strt' and 'pref' actions, then the file, or the folder and
// everything below it. Shared by the converter window and the command line; no widgets.
#include "CAACAction.h"
#include "CActionQueue.h"

#include <array>
#include <optional>

// The settings a group is queued with, read once per item.
struct CDropSettings {
    std::optional<bool> deleteOriginal;   // 'Pdor' (absent: unreadable, not queued)
    std::optional<bool> skipAAC;          // 'Pree'
    std::optional<bool> ppmt;             // 'Ppmt'
    std::optional<int16_t> destination;   // 'Pdst' (1..4)
    std::string fixedFolder;              // 'Pdss'
    std::array<int16_t, 5> popups{0, 13, 0, 3, 0};   // 'Ecmp', 'Ebtr', 'Esrt', 'Eqlt', 'Echn' items
    int16_t updateLibrary = 0;            // 'Pitu' (0 when unreadable)
    bool keepHierarchy = false;           // 'Pprh' (false when unreadable)
    std::string desktopFolder;            // where a dropped disk goes for choices 1 and 2
};

class CDropProcessor {
public:
    CDropProcessor(CActionQueue &queue, uint64_t window) : mQueue(queue), mWindow(window) {}

    // Queues one item's group. Returns 0, or the error that ended it (a destination that cannot
    // be determined, a failed append); what was queued of the item stays.
    int ProcessItem(const CDragFlavor &flavor, const CDropSettings &settings);
    // Queues a 'conv' for a file; a name beginning with '.' is passed over (0).
    int QueueFileObject(const CDragFlavor &flavor);

    // The flavor of a path: a folder is 'fold' (a mount root 'disk') with creator 'MACS'; a file
    // has type and creator 0. False when the path names nothing usable (not a regular file or
    // folder: FIFOs, devices and sockets are never opened).
    static bool FlavorForPath(const std::string &path, CDragFlavor *flavor);

    // Whether a dragged item may be dropped, by what it is: folders yes, a disk alone no; files
    // by their content's type (AIFF, AIFF-C, MPEG-4 audio, MP3 and MPEG audio, WAVE, QuickTime
    // and MPEG-4 movies yes; images and plain text no); anything else when it opens as media.
    // Only regular files are ever opened. Main thread (runs while a drag is over a window).
    static bool ValidateItem(const CDragFlavor &flavor);

private:
    CActionQueue &mQueue;
    uint64_t mWindow;
};
