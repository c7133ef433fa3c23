// The chooser's rules over fixed volume lists: which volumes are offered, their texts, the
// strict space comparison, the system-volume rule and every selection message.
#include "QtPrinters.h"
#include "VolumeSelection.h"
#include "VolumeSizeText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
constexpr std::uint64_t kGig = std::uint64_t(1) << 30;
constexpr std::uint64_t kMeg = std::uint64_t(1) << 20;

class ListSource : public VolumeSource {
public:
    QList<MountedVolume> list;
    QList<MountedVolume> mountedVolumes() const override { return list; }
};

MountedVolume vol(const QString &root, const QByteArray &device, const QByteArray &type,
                  std::uint64_t total = 10 * kGig, std::uint64_t freeBytes = 5 * kGig) {
    MountedVolume v;
    v.rootPath = root;
    v.device = device;
    v.fileSystemType = type;
    v.displayName = root;
    v.bytesTotal = total;
    v.bytesFree = freeBytes;
    return v;
}

QStringList paths(const VolumeSelection &s) {
    QStringList out;
    for (const auto &c : s.cells()) out << c.volumePath;
    return out;
}
}  // namespace

TEST(VolumeSizeText, TitlesAndRequiredSpace) {
    struct Case {
        std::uint64_t total, freeBytes;
        const char *title;
    } cases[] = {
        {500 * kGig, 20 * kGig + kGig / 2, "Disk\n500.00GB (20.50GB Free)"},
        {700 * kMeg, 12 * kMeg + kMeg / 2, "Disk\n700.0MB (12.5MB Free)"},
        // The unit follows the total: free space under 1 GB is still written in GB.
        {2 * kGig, 300 * kMeg, "Disk\n2.00GB (0.29GB Free)"},
        // Truncated, not rounded; 1023.99 MB is still megabytes.
        {kGig - 1, 0, "Disk\n1023.9MB (0.0MB Free)"},
        {kGig, kGig - 1, "Disk\n1.00GB (0.99GB Free)"},
        // Far beyond 32 bits of hundredths.
        {std::uint64_t(64) << 40, std::uint64_t(1) << 40, "Disk\n65536.00GB (1024.00GB Free)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VolumeSizeText::cellTitle("Disk", c.total, c.freeBytes), QString::fromUtf8(c.title));
    EXPECT_EQ(VolumeSizeText::requiredSpaceText(3 * kGig / 2),
              "Installing this software requires 1.50GB of disk space.");
    EXPECT_EQ(VolumeSizeText::requiredSpaceText(250 * kMeg),
              "Installing this software requires 250.0MB of disk space.");
    // Below a megabyte the requirement is given in kilobytes, rounded up.
    EXPECT_EQ(VolumeSizeText::requiredSpaceText(12 * 1024 + 1), "Installing this software requires 13KB of disk space.");
    EXPECT_EQ(VolumeSizeText::requiredSpaceText(4096), "Installing this software requires 4KB of disk space.");
    EXPECT_EQ(VolumeSizeText::requiredSpaceText(kMeg), "Installing this software requires 1.0MB of disk space.");
}

TEST(VolumeSelection, OffersOnlyWritableRealFileSystemsOnceEach) {
    QTemporaryDir a, b, c, d;
    ListSource src;
    src.list = {
        vol(a.path(), "/dev/sda1", "ext4"),
        vol("/proc", "proc", "proc"),
        vol("/sys/fs/cgroup", "cgroup2", "cgroup2"),
        vol("/dev/shm", "tmpfs", "tmpfs"),
        vol("/run/user/0", "tmpfs", "tmpfs"),
        vol(b.path(), "/dev/sda1", "ext4"),         // a bind mount of a listed device
        vol(c.path(), "tmpfs", "tmpfs"),            // tmpfs elsewhere is kept
        vol(d.path(), "overlay", "overlay"),        // overlay too
        vol("/no/such/mount/point", "/dev/sdb1", "ext4"),
        vol(a.path() + "/x", "binfmt_misc", "binfmt_misc"),
    };
    MountedVolume ro = vol(b.path(), "/dev/sdd1", "ext4");
    ro.readOnly = true;
    MountedVolume notReady = vol(c.path(), "/dev/sde1", "ext4");
    notReady.ready = false;
    src.list << ro << notReady;

    VolumeSelection s(src, 0, false);
    EXPECT_EQ(paths(s), (QStringList{a.path(), c.path(), d.path()}));
}

TEST(VolumeSelection, UnreadableVolumeIsSkippedWithConsoleLine) {
    QTemporaryDir a;
    ListSource src;
    MountedVolume bad = vol("/media/broken", "/dev/sdz9", "ext4");
    bad.valid = false;
    src.list = {bad, vol(a.path(), "/dev/sda1", "ext4")};
    VolumeSelection s(src, 0, false);
    EXPECT_EQ(paths(s), QStringList{a.path()});
    EXPECT_EQ(s.consoleMessages(), QStringList{"getFileSystemInfoForPath for /media/broken failed"});
}

TEST(VolumeSelection, SpaceIsComparedStrictly) {
    QTemporaryDir a, b, c;
    ListSource src;
    const std::uint64_t need = 100 * kMeg;
    src.list = {vol(a.path(), "/dev/a", "ext4", kGig, need - 1),
                vol(b.path(), "/dev/b", "ext4", kGig, need),
                vol(c.path(), "/dev/c", "ext4", kGig, need + 1)};
    VolumeSelection s(src, need, false);
    ASSERT_EQ(s.cells().size(), 3);
    EXPECT_FALSE(s.cells()[0].hasEnoughFree);
    EXPECT_FALSE(s.cells()[1].hasEnoughFree);
    EXPECT_TRUE(s.cells()[2].hasEnoughFree);

    const auto equal = s.select(1);
    EXPECT_FALSE(equal.okEnabled);
    EXPECT_TRUE(equal.showStopSign);
    EXPECT_TRUE(equal.installVolume.isEmpty());
    EXPECT_EQ(equal.message,
              "You cannot install this software on this disk. There is not enough free space on this disk.");
    const auto more = s.select(2);
    EXPECT_TRUE(more.okEnabled);
    EXPECT_FALSE(more.showStopSign);
    EXPECT_EQ(more.installVolume, c.path());
    EXPECT_EQ(more.message, QString("You have selected to install this software on the disk \"%1\".").arg(c.path()));
    EXPECT_EQ(s.diskSpaceText(), "Installing this software requires 100.0MB of disk space.");
}

TEST(VolumeSelection, SystemVolumeRule) {
    QTemporaryDir withSystem, without, halfSystem;
    QDir(withSystem.path()).mkpath("usr/bin");
    QDir(withSystem.path()).mkpath("etc");
    QFile(withSystem.filePath("etc/os-release")).open(QIODevice::WriteOnly);
    QDir(halfSystem.path()).mkpath("usr/bin");  // no etc/os-release
    ListSource src;
    src.list = {vol(withSystem.path(), "/dev/a", "ext4"), vol(without.path(), "/dev/b", "ext4"),
                vol(halfSystem.path(), "/dev/c", "ext4")};

    VolumeSelection required(src, kMeg, true);
    ASSERT_EQ(required.cells().size(), 3);
    EXPECT_TRUE(required.cells()[0].isBootDrive);
    EXPECT_FALSE(required.cells()[1].isBootDrive);
    EXPECT_FALSE(required.cells()[2].isBootDrive);
    const auto stop = required.select(1);
    EXPECT_FALSE(stop.okEnabled);
    EXPECT_TRUE(stop.showStopSign);
    EXPECT_EQ(stop.message,
              "You cannot install this software on this disk. You can only install this software on a "
              "disk with Linux installed.");
    EXPECT_TRUE(required.select(0).okEnabled);

    // Without the requirement every offered volume counts as a system volume.
    VolumeSelection free(src, kMeg, false);
    for (const auto &c : free.cells()) EXPECT_TRUE(c.isBootDrive) << c.volumePath.toStdString();
}

TEST(VolumeSelection, EmptyStripSelectsNothingAndShowsTheSystemMessage) {
    ListSource src;
    VolumeSelection s(src, kMeg, false);
    EXPECT_TRUE(s.cells().isEmpty());
    const auto out = s.select(0);
    EXPECT_FALSE(out.okEnabled);
    EXPECT_TRUE(out.showStopSign);
    EXPECT_TRUE(out.installVolume.isEmpty());
    EXPECT_EQ(out.message, VolumeSelection::notSystemText());
}
