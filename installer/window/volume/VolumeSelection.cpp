#include "VolumeSelection.h"

#include "VolumeSizeText.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {
bool isUnder(const QString &path, const char *top) {
    const QString t = QString::fromLatin1(top);
    return path == t || path.startsWith(t + QLatin1Char('/'));
}

bool isKernelType(const QByteArray &type) {
    static const QSet<QByteArray> kTypes = {
        "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs",
        "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs",
        "binfmt_misc"};
    return kTypes.contains(type);
}

// Every tmpfs or overlay mount is a file system of its own whatever its source name, so these
// are never treated as a second mount of a device already listed.
bool isSharedDeviceName(const QByteArray &device, const QByteArray &type) {
    return device.isEmpty() || device == "none" || type == "tmpfs" || type == "overlay" || type == "ramfs";
}
}  // namespace

bool VolumeSelection::isOffered(const MountedVolume &v) {
    if (!v.ready || v.readOnly) return false;
    if (isUnder(v.rootPath, "/dev") || isUnder(v.rootPath, "/proc") || isUnder(v.rootPath, "/sys") ||
        isUnder(v.rootPath, "/run"))
        return false;
    if (isKernelType(v.fileSystemType)) return false;
    return QFileInfo(v.rootPath).isDir();
}

bool VolumeSelection::holdsSystem(const QString &rootPath) {
    const QDir root(rootPath);
    return QFileInfo(root.filePath(QStringLiteral("usr/bin"))).isDir() &&
           QFileInfo::exists(root.filePath(QStringLiteral("etc/os-release")));
}

VolumeSelection::VolumeSelection(const VolumeSource &source, std::uint64_t requiredDiskSpace,
                                 bool requireBoot)
    : _required(requiredDiskSpace) {
    QSet<QByteArray> devicesSeen;
    const auto volumes = source.mountedVolumes();
    for (const MountedVolume &v : volumes) {
        if (!v.valid) {
            _console << QStringLiteral("getFileSystemInfoForPath for %1 failed").arg(v.rootPath);
            continue;
        }
        if (!isOffered(v)) continue;
        if (!isSharedDeviceName(v.device, v.fileSystemType)) {
            if (devicesSeen.contains(v.device)) continue;  // a second mount of a listed device
            devicesSeen.insert(v.device);
        }
        VolumeCell cell;
        cell.volumePath = v.rootPath;
        cell.displayName = v.displayName.isEmpty() ? v.rootPath : v.displayName;
        cell.bytesTotal = v.bytesTotal;
        cell.bytesFree = v.bytesFree;
        cell.hasEnoughFree = _required < v.bytesFree;
        cell.isBootDrive = !requireBoot || holdsSystem(v.rootPath);
        cell.title = VolumeSizeText::cellTitle(cell.displayName, v.bytesTotal, v.bytesFree);
        _cells.append(cell);
    }
}

QString VolumeSelection::diskSpaceText() const { return VolumeSizeText::requiredSpaceText(_required); }

QString VolumeSelection::selectedText(const QString &displayName) {
    return QStringLiteral("You have selected to install this software on the disk \"%1\".").arg(displayName);
}
QString VolumeSelection::notSystemText() {
    return QStringLiteral(
        "You cannot install this software on this disk. You can only install this software on a disk "
        "with Linux installed.");
}
QString VolumeSelection::notEnoughSpaceText() {
    return QStringLiteral(
        "You cannot install this software on this disk. There is not enough free space on this disk.");
}

VolumeSelection::Outcome VolumeSelection::select(int index) const {
    Outcome out;
    if (index < 0 || index >= _cells.size()) {
        out.message = notSystemText();
        return out;
    }
    const VolumeCell &cell = _cells[index];
    if (cell.qualifies()) {
        out.okEnabled = true;
        out.showStopSign = false;
        out.message = selectedText(cell.displayName);
        out.installVolume = cell.volumePath;
    } else if (!cell.isBootDrive) {
        out.message = notSystemText();
    } else {
        out.message = notEnoughSpaceText();
    }
    return out;
}
