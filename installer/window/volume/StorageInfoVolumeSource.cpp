#include "StorageInfoVolumeSource.h"

#include <QStorageInfo>

QList<MountedVolume> StorageInfoVolumeSource::mountedVolumes() const {
    QList<MountedVolume> list;
    const auto volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &info : volumes) {
        MountedVolume v;
        v.rootPath = info.rootPath();
        v.device = info.device();
        v.fileSystemType = info.fileSystemType();
        v.displayName = info.displayName();
        v.valid = info.isValid();
        v.ready = info.isReady();
        v.readOnly = info.isReadOnly();
        v.bytesTotal = info.bytesTotal() > 0 ? std::uint64_t(info.bytesTotal()) : 0;
        v.bytesFree = info.bytesAvailable() > 0 ? std::uint64_t(info.bytesAvailable()) : 0;
        list.append(v);
    }
    return list;
}
