#pragma once
// Where the volume chooser gets the mounted file systems from: the system's mount table in the
// program, a fixed list in tests.
#include "MountedVolume.h"

#include <QList>

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // The mounted file systems in the order the system lists them.
    virtual QList<MountedVolume> mountedVolumes() const = 0;
};
