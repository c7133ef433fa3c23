#pragma once
// The rules of the volume chooser without its widgets: which mounted file systems are offered,
// the facts of each offered volume, and what selecting one means (the message, whether OK is
// enabled, whether the destination volume changes).
#include "VolumeCell.h"
#include "VolumeSource.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class VolumeSelection {
public:
    // Reads the mounted file systems once; messages for volumes whose information cannot be
    // read are collected in consoleMessages().
    VolumeSelection(const VolumeSource &source, std::uint64_t requiredDiskSpace, bool requireBoot);

    const QList<VolumeCell> &cells() const { return _cells; }
    std::uint64_t requiredDiskSpace() const { return _required; }
    QString diskSpaceText() const;
    const QStringList &consoleMessages() const { return _console; }

    struct Outcome {
        bool okEnabled = false;
        bool showStopSign = true;
        QString message;        // for the selected-disk field
        QString installVolume;  // the new destination volume, empty when it stays as it was
    };
    // What selecting cell `index` means; an index outside the strip (an empty strip) is a volume
    // that does not qualify as a system volume.
    Outcome select(int index) const;

    // The rules one mounted file system must pass to be offered (writable, ready, a real
    // folder, not a kernel or runtime file system); exposed for tests.
    static bool isOffered(const MountedVolume &v);
    // True when the folder holds an installed Linux system (usr/bin and etc/os-release).
    static bool holdsSystem(const QString &rootPath);

    static QString selectedText(const QString &displayName);
    static QString notSystemText();
    static QString notEnoughSpaceText();

private:
    QList<VolumeCell> _cells;
    QStringList _console;
    std::uint64_t _required;
};
