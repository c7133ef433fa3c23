#pragma once
// One mounted file system as the system reports it, before the chooser's rules pick from it.
#include <QByteArray>
#include <QString>

#include <cstdint>

struct MountedVolume {
    QString rootPath;         // the mount point
    QByteArray device;        // what is mounted ("/dev/sda1", "tmpfs", "overlay")
    QByteArray fileSystemType;
    QString displayName;      // the label, or the mount point when there is none
    std::uint64_t bytesTotal = 0;
    std::uint64_t bytesFree = 0;  // available to the user (not the reserved blocks)
    bool valid = true;        // the file system information could be read
    bool ready = true;
    bool readOnly = false;
};
