#pragma once
// One volume offered by the chooser: what its button shows and whether software may go there.
#include <QString>

#include <cstdint>

struct VolumeCell {
    QString volumePath;
    QString displayName;
    std::uint64_t bytesTotal = 0;
    std::uint64_t bytesFree = 0;
    bool hasEnoughFree = false;  // required size < free space, strictly
    bool isBootDrive = false;    // holds a system when a system volume is required; else always true
    QString title;               // name, line break, "total (free Free)"

    bool qualifies() const { return isBootDrive && hasEnoughFree; }
};
