#pragma once
// The mounted file systems as QStorageInfo lists them (the kernel's mount table).
#include "VolumeSource.h"

class StorageInfoVolumeSource : public VolumeSource {
public:
    QList<MountedVolume> mountedVolumes() const override;
};
