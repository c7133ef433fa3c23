// The chooser's rules on file systems really mounted for the test (tmpfs, read-write and
// read-only), read through the system's mount table. Skipped where the test may not mount.
#include "QtPrinters.h"
#include "StorageInfoVolumeSource.h"
#include "VolumeSelection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
// A tmpfs mounted on a temporary folder for the life of the object.
class TmpfsMount {
public:
    explicit TmpfsMount(const QString &options) {
        if (geteuid() != 0) return;
        mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "srktesttmpfs", dir_.path()}) == 0;
    }
    ~TmpfsMount() {
        if (mounted_) QProcess::execute("umount", {dir_.path()});
    }
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    bool remountReadOnly() { return QProcess::execute("mount", {"-o", "remount,ro", dir_.path()}) == 0; }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

const VolumeCell *find(const VolumeSelection &s, const QString &path) {
    for (const auto &c : s.cells())
        if (c.volumePath == path) return &c;
    return nullptr;
}
}  // namespace

TEST(VolumeMount, RealMountsSizesReadOnlyAndSystemRule) {
    TmpfsMount rw("size=700m"), ro("size=8m"), sys("size=4m");
    if (!rw.mounted() || !ro.mounted() || !sys.mounted()) GTEST_SKIP() << "cannot mount tmpfs here";
    QDir(sys.path()).mkpath("usr/bin");
    QDir(sys.path()).mkpath("etc");
    QFile(sys.path() + "/etc/os-release").open(QIODevice::WriteOnly);
    ASSERT_TRUE(ro.remountReadOnly());

    StorageInfoVolumeSource source;
    VolumeSelection s(source, 700u << 20, true);
    EXPECT_EQ(find(s, ro.path()), nullptr) << "a read-only volume is offered";
    const VolumeCell *big = find(s, rw.path());
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->title.section('\n', 1), "700.0MB (700.0MB Free)");
    // Exactly as much free space as required is not enough.
    EXPECT_FALSE(big->hasEnoughFree);
    EXPECT_FALSE(big->isBootDrive);
    const VolumeCell *small = find(s, sys.path());
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(small->isBootDrive);
    for (const auto &c : s.cells()) {
        EXPECT_FALSE(c.volumePath.startsWith("/proc") || c.volumePath.startsWith("/sys") ||
                     c.volumePath.startsWith("/dev") || c.volumePath.startsWith("/run/") || c.volumePath == "/run")
            << c.volumePath.toStdString();
    }

    VolumeSelection fits(source, (700u << 20) - 1, false);
    ASSERT_NE(find(fits, rw.path()), nullptr);
    EXPECT_TRUE(find(fits, rw.path())->hasEnoughFree);
}
