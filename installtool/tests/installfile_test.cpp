// The install routine and its file operations on real folders in a temporary directory. The
// cases about links, owners and races need root (CI runs as root) and act for a made-up user.
#include "InstallFile.h"
#include "InstallJournal.h"
#include "ToolReply.h"
#include "ToolTestSupport.h"
#include "UninstallRecord.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <thread>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

class InstallFileTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    void SetUp() override { chmod(QFile::encodeName(tmp.path()).constData(), 0755); }
    QString src(const QString &rel = {}) const { return tmp.path() + QStringLiteral("/src") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel); }
    QString dst(const QString &rel = {}) const { return tmp.path() + QStringLiteral("/dst") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel); }
    InstallRequest request(const QString &item, const QString &folder) const {
        InstallRequest r;
        r.filePath = item;
        r.installTo = folder;
        r.userID = getuid();
        r.groupID = getgid();
        r.runID = QStringLiteral("test-run");
        return r;
    }
    // Acting for kOtherUser whose home is tmp/home, as installtool does under pkexec.
    InstallContext privileged() const {
        InstallContext ctx;
        ctx.privileged = true;
        ctx.invoking = {kOtherUser, kOtherGroup};
        QDir().mkpath(home());
        chownTo(home(), kOtherUser, kOtherGroup);
        struct stat st = lstatOf(home());
        ctx.home = FolderIdentity{st.st_dev, st.st_ino};
        ctx.journalFolder = tmp.path() + QStringLiteral("/journal");
        return ctx;
    }
    InstallContext plain() const {
        InstallContext ctx = InstallContext::current();
        ctx.privileged = false;
        ctx.journalFolder = tmp.path() + QStringLiteral("/journal");
        return ctx;
    }
    // The package belongs to the user who runs the installer.
    void giveSourcesToTheUser() const {
        chownTo(src(), kOtherUser, kOtherGroup);
        QDirIterator it(src(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            chownTo(it.next(), kOtherUser, kOtherGroup);
    }
    QString home(const QString &rel = {}) const { return tmp.path() + QStringLiteral("/home") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel); }
    // A tree with a dot file, an executable, a read-only file, a link, an empty folder, set times.
    void makeTree() {
        writeFile(src(QStringLiteral("Tool/bin/run")), "#!/bin/sh\n", 0755);
        writeFile(src(QStringLiteral("Tool/.hidden")), "dot", 0600);
        writeFile(src(QStringLiteral("Tool/share/doc.txt")), "doc", 0444);
        QDir().mkpath(src(QStringLiteral("Tool/empty")));
        symlink("bin/run", QFile::encodeName(src(QStringLiteral("Tool/link"))).constData());
        const struct timespec times[2] = {{1500000000, 0}, {1500000000, 123456789}};
        for (const char *rel : {"Tool/bin/run", "Tool/.hidden", "Tool/share/doc.txt", "Tool/share", "Tool/bin", "Tool/empty", "Tool/link", "Tool"})
            utimensat(AT_FDCWD, QFile::encodeName(src(QString::fromLatin1(rel))).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    QStringList entriesBelow(const QString &folder) const {
        QStringList out;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(folder.size());
        out.sort();
        return out;
    }
};

bool isRoot() { return geteuid() == 0; }

TEST_F(InstallFileTest, CopiesATreeWithModesTimesLinksAndDotFiles) {
    makeTree();
    ASSERT_EQ(installFile(request(src(QStringLiteral("Tool")), dst(QStringLiteral("a/b/c"))), plain()), QString());
    const QString t = dst(QStringLiteral("a/b/c/Tool"));
    EXPECT_EQ(readFile(t + QStringLiteral("/bin/run")), "#!/bin/sh\n");
    EXPECT_EQ(readFile(t + QStringLiteral("/.hidden")), "dot");
    EXPECT_EQ(lstatOf(t + QStringLiteral("/bin/run")).st_mode & 07777, 0755u);
    EXPECT_EQ(lstatOf(t + QStringLiteral("/.hidden")).st_mode & 07777, 0600u);
    EXPECT_EQ(lstatOf(t + QStringLiteral("/share/doc.txt")).st_mode & 07777, 0444u);
    EXPECT_TRUE(S_ISDIR(lstatOf(t + QStringLiteral("/empty")).st_mode));
    ASSERT_TRUE(S_ISLNK(lstatOf(t + QStringLiteral("/link")).st_mode));
    EXPECT_EQ(QFile::symLinkTarget(t + QStringLiteral("/link")), t + QStringLiteral("/bin/run"));
    for (const char *rel : {"/bin/run", "/.hidden", "/share/doc.txt", "/share", "/bin", "/empty", "/link", ""}) {
        const struct stat st = lstatOf(t + QString::fromLatin1(rel));
        EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << rel;
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << rel;
    }
    // Every missing level of the destination was created; no temporary copy is left beside it.
    EXPECT_TRUE(QFileInfo(dst(QStringLiteral("a/b"))).isDir());
    EXPECT_EQ(QDir(dst(QStringLiteral("a/b/c"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("Tool")});
}

TEST_F(InstallFileTest, ReplacesAFileAFolderAndALinkWithoutFollowingIt) {
    writeFile(src(QStringLiteral("Item")), "new");
    writeFile(dst(QStringLiteral("Item")), "old");
    EXPECT_EQ(installFile(request(src(QStringLiteral("Item")), dst()), plain()), QString());
    EXPECT_EQ(readFile(dst(QStringLiteral("Item"))), "new");

    makeTree();
    writeFile(dst(QStringLiteral("Tool/stale/deep/file")), "stale");
    EXPECT_EQ(installFile(request(src(QStringLiteral("Tool")), dst()), plain()), QString());
    EXPECT_FALSE(existsNoFollow(dst(QStringLiteral("Tool/stale"))));
    EXPECT_TRUE(existsNoFollow(dst(QStringLiteral("Tool/bin/run"))));

    // A link at the target, pointing at the user's folder: the link goes, the folder stays.
    writeFile(tmp.path() + QStringLiteral("/users/precious.txt"), "keep");
    writeFile(src(QStringLiteral("Linked/file")), "x");
    symlink(QFile::encodeName(tmp.path() + QStringLiteral("/users")).constData(), QFile::encodeName(dst(QStringLiteral("Linked"))).constData());
    EXPECT_EQ(installFile(request(src(QStringLiteral("Linked")), dst()), plain()), QString());
    EXPECT_TRUE(S_ISDIR(lstatOf(dst(QStringLiteral("Linked"))).st_mode));
    EXPECT_EQ(readFile(tmp.path() + QStringLiteral("/users/precious.txt")), "keep");
    EXPECT_EQ(QDir(dst()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("Item"), QStringLiteral("Linked"), QStringLiteral("Tool")}));
}

TEST_F(InstallFileTest, ReportsEachFailureWithItsTextAndTheSystemsReason) {
    // The source is missing.
    EXPECT_EQ(installFile(request(src(QStringLiteral("Nothing")), dst()), plain()),
              QStringLiteral("Copying item at \"%1\" failed.\nError = File not found").arg(src(QStringLiteral("Nothing"))));
    // A component of the destination folder is a file.
    writeFile(src(QStringLiteral("Item")), "x");
    writeFile(dst(QStringLiteral("file")), "x");
    EXPECT_EQ(installFile(request(src(QStringLiteral("Item")), dst(QStringLiteral("file/sub"))), plain()),
              QStringLiteral("Could not create directory %1\".\nError = Not a directory").arg(dst(QStringLiteral("file/sub"))));
    // A FIFO among the items is refused; nothing of the item is left behind.
    QDir().mkpath(src(QStringLiteral("Pipes")));
    writeFile(src(QStringLiteral("Pipes/a-file")), "x");
    ASSERT_EQ(mkfifo(QFile::encodeName(src(QStringLiteral("Pipes/z-fifo"))).constData(), 0644), 0);
    const QString error = installFile(request(src(QStringLiteral("Pipes")), dst()), plain());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Copying item from \"%1\" failed.").arg(src(QStringLiteral("Pipes/z-fifo"))))) << error.toStdString();
    EXPECT_EQ(QDir(dst()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("file")});
}

TEST_F(InstallFileTest, RefusesTheRootItemsThatLeaveTheirFolderAndRelativeDestinations) {
    writeFile(dst(QStringLiteral("keep")), "x");
    writeFile(src(QStringLiteral("Item")), "x");
    struct Case {
        QString item, folder;
    } cases[] = {
        {QStringLiteral("/"), dst()},
        {QStringLiteral("//"), dst()},
        {src(QStringLiteral("..")), dst()},
        {src(QStringLiteral("Item")), QStringLiteral("relative/folder")},
        {src(QStringLiteral("Item")), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(installFile(request(c.item, c.folder), plain()).isEmpty()) << c.item.toStdString() << " -> " << c.folder.toStdString();
    }
    EXPECT_EQ(readFile(dst(QStringLiteral("keep"))), "x");
    EXPECT_FALSE(existsNoFollow(QDir::currentPath() + QStringLiteral("/relative")));
}

TEST_F(InstallFileTest, CopiesUserExtendedAttributes) {
    writeFile(src(QStringLiteral("Tagged")), "x");
    const QByteArray path = QFile::encodeName(src(QStringLiteral("Tagged")));
    if (setxattr(path.constData(), "user.xdg.comment", "a comment", 9, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    ASSERT_EQ(installFile(request(src(QStringLiteral("Tagged")), dst()), plain()), QString());
    char value[64] = {};
    const ssize_t n = getxattr(QFile::encodeName(dst(QStringLiteral("Tagged"))).constData(), "user.xdg.comment", value, sizeof value);
    EXPECT_EQ(QByteArray(value, n > 0 ? n : 0), "a comment");
}

// However long the list of names (here 100 names of 250 bytes on a tmpfs, which allows that many),
// every attribute is copied: none is dropped while the install reports success.
TEST_F(InstallFileTest, CopiesEveryExtendedAttributeOfALongList) {
    if (!isRoot())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    const QString volume = tmp.path() + QStringLiteral("/xattrs");
    QDir().mkpath(volume);
    if (mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    writeFile(volume + QStringLiteral("/src/Tagged"), "x");
    const QByteArray path = QFile::encodeName(volume + QStringLiteral("/src/Tagged"));
    auto nameOf = [](int i) { return QByteArray("user.") + QByteArray::number(i).rightJustified(3, '0') + QByteArray(242, 'n'); };
    int set = 0;
    for (int i = 0; i < 100; ++i)
        set += setxattr(path.constData(), nameOf(i).constData(), "v", 1, 0) == 0 ? 1 : 0;
    ASSERT_EQ(set, 100);
    EXPECT_EQ(installFile(request(volume + QStringLiteral("/src/Tagged"), volume + QStringLiteral("/dst")), plain()), QString());
    const QByteArray copy = QFile::encodeName(volume + QStringLiteral("/dst/Tagged"));
    int copied = 0;
    for (int i = 0; i < 100; ++i) {
        char value[4] = {};
        copied += getxattr(copy.constData(), nameOf(i).constData(), value, sizeof value) == 1 ? 1 : 0;
    }
    EXPECT_EQ(copied, 100);
    umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
}

TEST_F(InstallFileTest, ItemSizeRoundsEachFileUpTo4096) {
    writeFile(src(QStringLiteral("one")), QByteArray(1, 'x'));
    writeFile(src(QStringLiteral("tree/a")), QByteArray(4096, 'x'));
    writeFile(src(QStringLiteral("tree/sub/b")), QByteArray(4097, 'x'));
    writeFile(src(QStringLiteral("tree/sub/empty")), QByteArray());
    symlink("a", QFile::encodeName(src(QStringLiteral("tree/link"))).constData());
    EXPECT_EQ(itemSizeAtPath(src(QStringLiteral("one"))), 4096u);
    EXPECT_EQ(itemSizeAtPath(src(QStringLiteral("tree"))), 4096u + 8192u);
    EXPECT_EQ(itemSizeAtPath(src(QStringLiteral("missing"))), 0u);
}

TEST_F(InstallFileTest, CopyOneItemCopiesOnlyTheEntryItself) {
    makeTree();
    QDir().mkpath(dst());
    EXPECT_EQ(CopyOneItem(src(QStringLiteral("Tool")), dst(QStringLiteral("Tool")), FileOwner::processOwner()), QString());
    EXPECT_TRUE(QDir(dst(QStringLiteral("Tool"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(lstatOf(dst(QStringLiteral("Tool"))).st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(setCatInfo(src(QStringLiteral("Tool/bin/run")), dst(QStringLiteral("Tool"))), 0);
    EXPECT_EQ(lstatOf(dst(QStringLiteral("Tool"))).st_mode & 07777, 0755u);
}

// A stop asked for while an install runs leaves what was installed before as it was.
TEST_F(InstallFileTest, AStoppedInstallKeepsTheInstalledCopyAndLeavesNoPartialCopy) {
    writeFile(dst(QStringLiteral("App/settings.ini")), "mine");
    writeFile(src(QStringLiteral("App/bin/tool")), "new");
    std::atomic<bool> stop{true};
    InstallContext ctx = plain();
    ctx.stop = &stop;
    EXPECT_EQ(installFile(request(src(QStringLiteral("App")), dst()), ctx), QStringLiteral("The installation was stopped."));
    EXPECT_EQ(entriesBelow(dst()), (QStringList{QStringLiteral("/App"), QStringLiteral("/App/settings.ini")}));
    stop = false;
    EXPECT_EQ(installFile(request(src(QStringLiteral("App")), dst()), ctx), QString());
    EXPECT_EQ(entriesBelow(dst()), (QStringList{QStringLiteral("/App"), QStringLiteral("/App/bin"), QStringLiteral("/App/bin/tool")}));
}

// What an install creates goes into the run's journal; installing the uninstaller writes it into
// the record with every object's identity and removes the journal.
TEST_F(InstallFileTest, TheUninstallerCarriesARecordOfEveryObjectTheRunCreated) {
    makeTree();
    writeFile(dst(QStringLiteral("Existing/old")), "old");
    const InstallContext ctx = plain();
    ASSERT_EQ(installFile(request(src(QStringLiteral("Tool")), dst(QStringLiteral("new/level"))), ctx), QString());
    writeFile(src(QStringLiteral("Existing")), "replacement");
    ASSERT_EQ(installFile(request(src(QStringLiteral("Existing")), dst()), ctx), QString());
    writeFile(src(QStringLiteral("Remove Me/uninstall")), "#!/bin/sh\n", 0755);
    InstallRequest u = request(src(QStringLiteral("Remove Me")), dst());
    u.isUninstaller = true;
    u.installerLogPath = QStringLiteral("/var/log/x log");
    ASSERT_EQ(installFile(u, ctx), QString());

    const auto record = UninstallRecord::fromData(readFile(UninstallRecord::pathIn(dst(QStringLiteral("Remove Me")))));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->installerLogPath, QStringLiteral("/var/log/x log"));
    EXPECT_FALSE(record->requiresAuthentication);
    EXPECT_EQ(record->fileList, (QStringList{dst(QStringLiteral("new/level/Tool")), dst(QStringLiteral("Existing"))}));
    EXPECT_EQ(record->destinations, (QStringList{dst(QStringLiteral("new")), dst()}));
    QStringList paths;
    for (const auto &e : record->entries) {
        paths << e.path;
        const struct stat st = lstatOf(e.path);
        EXPECT_EQ(e.inode, quint64(st.st_ino)) << e.path.toStdString();
        EXPECT_EQ(e.device, quint64(st.st_dev)) << e.path.toStdString();
        if (e.kind == UninstallRecord::Entry::Kind::File) {
            EXPECT_EQ(e.size, qint64(st.st_size));
            EXPECT_EQ(e.modified, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        }
    }
    const QString t = dst(QStringLiteral("new/level/Tool"));
    // Parents come first: the folders the walk made, the item, its contents; then the next item.
    ASSERT_EQ(paths.size(), 11);
    EXPECT_EQ(paths.mid(0, 3), (QStringList{dst(QStringLiteral("new")), dst(QStringLiteral("new/level")), t}));
    EXPECT_EQ(paths.last(), dst(QStringLiteral("Existing")));
    EXPECT_LT(paths.indexOf(t + QStringLiteral("/bin")), paths.indexOf(t + QStringLiteral("/bin/run")));
    for (const char *rel : {"/bin", "/bin/run", "/.hidden", "/share/doc.txt", "/empty", "/link"})
        EXPECT_TRUE(paths.contains(t + QString::fromLatin1(rel))) << rel;
    EXPECT_TRUE(QDir(tmp.path() + QStringLiteral("/journal")).isEmpty());
}

// With rights: a link planted higher up in the destination is followed only when root owns it
// and only root may write the folder holding it.
TEST_F(InstallFileTest, WithRightsALinkSomeoneElseCouldHavePlantedIsRefused) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: acts for another user";
    const InstallContext ctx = privileged();
    writeFile(src(QStringLiteral("Item")), "payload");
    const QString rootOnly = tmp.path() + QStringLiteral("/rootonly");
    writeFile(rootOnly + QStringLiteral("/Item"), "root's own");
    // A stick mounted for the user: the user's folder, with the user's link to a root folder.
    const QString stick = tmp.path() + QStringLiteral("/stick");
    QDir().mkpath(stick);
    chownTo(stick, kOtherUser, kOtherGroup);
    ASSERT_EQ(symlink(QFile::encodeName(rootOnly).constData(), QFile::encodeName(stick + QStringLiteral("/vol")).constData()), 0);
    chownTo(stick + QStringLiteral("/vol"), kOtherUser, kOtherGroup);
    // Root's own link, but in a folder others may write.
    const QString shared = tmp.path() + QStringLiteral("/shared");
    QDir().mkpath(shared);
    chmod(QFile::encodeName(shared).constData(), 01777);
    symlink(QFile::encodeName(rootOnly).constData(), QFile::encodeName(shared + QStringLiteral("/vol")).constData());

    for (const QString &via : {stick + QStringLiteral("/vol"), stick + QStringLiteral("/vol/deeper"), shared + QStringLiteral("/vol")}) {
        const QString error = installFile(request(src(QStringLiteral("Item")), via), ctx);
        EXPECT_TRUE(error.contains(QStringLiteral("it was not followed"))) << error.toStdString();
    }
    EXPECT_EQ(readFile(rootOnly + QStringLiteral("/Item")), "root's own");
    EXPECT_EQ(entriesBelow(rootOnly), QStringList{QStringLiteral("/Item")});

    // Root's link in a folder only root writes is followed, as the kernel's rule would.
    const QString system = tmp.path() + QStringLiteral("/system");
    QDir().mkpath(system);
    chmod(QFile::encodeName(system).constData(), 0755);
    symlink(QFile::encodeName(rootOnly).constData(), QFile::encodeName(system + QStringLiteral("/vol")).constData());
    EXPECT_EQ(installFile(request(src(QStringLiteral("Item")), system + QStringLiteral("/vol")), ctx), QString());
    EXPECT_EQ(readFile(rootOnly + QStringLiteral("/Item")), "payload");

    // Without rights every link is the user's own business and is followed.
    writeFile(src(QStringLiteral("Mine")), "mine");
    const QString mineTarget = tmp.path() + QStringLiteral("/mine");
    QDir().mkpath(mineTarget);
    symlink(QFile::encodeName(mineTarget).constData(), QFile::encodeName(tmp.path() + QStringLiteral("/mylink")).constData());
    EXPECT_EQ(installFile(request(src(QStringLiteral("Mine")), tmp.path() + QStringLiteral("/mylink")), plain()), QString());
    EXPECT_EQ(readFile(mineTarget + QStringLiteral("/Mine")), "mine");
}

// With rights what lands outside the invoking user's home belongs to root, what lands inside it
// to that user, and the uninstaller and its record to root wherever they are; the request's
// "User ID" counts for nothing.
TEST_F(InstallFileTest, WithRightsOwnersFollowTheHomeRule) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: acts for another user";
    const InstallContext ctx = privileged();
    makeTree();
    giveSourcesToTheUser();
    InstallRequest r = request(src(QStringLiteral("Tool")), dst(QStringLiteral("new/level")));
    r.userID = 4321;
    r.groupID = 8765;
    r.runningAsRoot = true;
    ASSERT_EQ(installFile(r, ctx), QString());
    r.installTo = home(QStringLiteral("Applications"));
    ASSERT_EQ(installFile(r, ctx), QString());
    writeFile(src(QStringLiteral("Remove Me/uninstall")), "#!/bin/sh\n", 0755);
    giveSourcesToTheUser();
    // The uninstaller runs as root later: not in the user's home, where the user could rename
    // its folder and put their own program there; root's folders take it.
    InstallRequest u = request(src(QStringLiteral("Remove Me")), home(QStringLiteral("Uninstallers")));
    u.isUninstaller = true;
    u.runningAsRoot = true;
    const QString refused = installFile(u, ctx);
    EXPECT_TRUE(refused.contains(QStringLiteral("only root may change the folders above it"))) << refused.toStdString();
    EXPECT_FALSE(existsNoFollow(home(QStringLiteral("Uninstallers"))));
    u.installTo = dst(QStringLiteral("Uninstallers"));
    ASSERT_EQ(installFile(u, ctx), QString());

    for (const char *rel : {"new", "new/level", "new/level/Tool", "new/level/Tool/bin/run", "new/level/Tool/link", "new/level/Tool/.hidden"}) {
        const struct stat st = lstatOf(dst(QString::fromLatin1(rel)));
        EXPECT_EQ(st.st_uid, 0u) << rel;
        EXPECT_EQ(st.st_gid, 0u) << rel;
    }
    for (const char *rel : {"Applications", "Applications/Tool", "Applications/Tool/bin/run", "Applications/Tool/link"}) {
        const struct stat st = lstatOf(home(QString::fromLatin1(rel)));
        EXPECT_EQ(st.st_uid, kOtherUser) << rel;
        EXPECT_EQ(st.st_gid, kOtherGroup) << rel;
    }
    for (const char *rel : {"Uninstallers/Remove Me", "Uninstallers/Remove Me/uninstall", "Uninstallers/Remove Me/Resources",
                            "Uninstallers/Remove Me/Resources/UninstallLog.plist"}) {
        const struct stat st = lstatOf(dst(QString::fromLatin1(rel)));
        EXPECT_EQ(st.st_uid, 0u) << rel;
        EXPECT_EQ(st.st_mode & 022, 0u) << rel;
    }
    const auto record = UninstallRecord::fromData(readFile(UninstallRecord::pathIn(dst(QStringLiteral("Uninstallers/Remove Me")))));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->requiresAuthentication);
    EXPECT_EQ(record->fileList, (QStringList{dst(QStringLiteral("new/level/Tool")), home(QStringLiteral("Applications/Tool"))}));
}

// With rights the item is read with the invoking user's rights: a "File Path" that reaches a
// file only root may read installs nothing.
TEST_F(InstallFileTest, WithRightsItemsAreReadWithTheInvokingUsersRights) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: acts for another user";
    const InstallContext ctx = privileged();
    writeFile(tmp.path() + QStringLiteral("/secret.txt"), "root only", 0600);
    const QString error = installFile(request(tmp.path() + QStringLiteral("/secret.txt"), home()), ctx);
    EXPECT_TRUE(error.contains(QStringLiteral("Permission denied"))) << error.toStdString();
    EXPECT_FALSE(existsNoFollow(home(QStringLiteral("secret.txt"))));
    writeFile(tmp.path() + QStringLiteral("/public.txt"), "anyone", 0644);
    EXPECT_EQ(installFile(request(tmp.path() + QStringLiteral("/public.txt"), home()), ctx), QString());
}

// A user swapping the folders of an install for links while root copies a large tree into the
// user's own folder never gets root to write outside the destination.
TEST_F(InstallFileTest, WithRightsSwappingFoldersDuringALargeCopyWritesNothingOutside) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: the swapping helper runs as another user";
    const InstallContext ctx = privileged();
    for (int d = 0; d < 60; ++d)
        for (int f = 0; f < 100; ++f)
            writeFile(src(QStringLiteral("Big/d%1/e/f%2").arg(d).arg(f)), "x");
    const QString rootOnly = tmp.path() + QStringLiteral("/rootonly");
    QDir().mkpath(rootOnly);
    const QString target = home(QStringLiteral("Apps"));
    QDir().mkpath(target);
    chownTo(target, kOtherUser, kOtherGroup);

    for (int run = 0; run < 3; ++run) {
        std::atomic<bool> *done = static_cast<std::atomic<bool> *>(
            mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (done) std::atomic<bool>(false);
        const pid_t swapper = fork();
        if (swapper == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0)
                _exit(99);
            const QByteArray link = QFile::encodeName(rootOnly);
            int n = 0;
            while (!done->load()) {
                // Every folder it can reach below the target becomes a link to the root folder.
                QDirIterator it(target, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QByteArray path = QFile::encodeName(it.next());
                    const QByteArray aside = path + ".moved" + QByteArray::number(++n);
                    if (rename(path.constData(), aside.constData()) == 0)
                        symlink(link.constData(), path.constData());
                }
            }
            _exit(0);
        }
        const QString error = installFile(request(src(QStringLiteral("Big")), target), ctx);
        done->store(true);
        int status = 0;
        waitpid(swapper, &status, 0);
        munmap(done, sizeof(std::atomic<bool>));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(entriesBelow(rootOnly).isEmpty()) << "run " << run << ": " << entriesBelow(rootOnly).size() << " entries; "
                                                      << error.toStdString();
        // What the user can reach is theirs; nothing of root's is left writable to them.
        removeItemAtPath(target + QStringLiteral("/Big"));
    }
}

// An item swapped for a FIFO between being examined and being opened (as the package's owner
// can do at any time) makes the install fail, never wait for ever on the FIFO.
TEST_F(InstallFileTest, AFileSwappedForAFifoWhileInstallingFailsWithoutHanging) {
    writeFile(src(QStringLiteral("Solo")), "data");
    ASSERT_EQ(mkfifo(QFile::encodeName(src(QStringLiteral("fifo"))).constData(), 0644), 0);
    const InstallContext ctx = plain();
    const InstallRequest r = request(src(QStringLiteral("Solo")), dst());
    const QByteArray folder = QFile::encodeName(src());
    // The installs run in a child, so that a hung one can be ended and reported.
    const pid_t child = fork();
    if (child == 0) {
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            const int fd = open(folder.constData(), O_PATH | O_DIRECTORY);
            while (!done.load())
                renameat2(fd, "Solo", fd, "fifo", RENAME_EXCHANGE);
            close(fd);
        });
        int installed = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 2000)
            installed += installFile(r, ctx).isEmpty() ? 1 : 0;
        done.store(true);
        swapper.join();
        _exit(installed > 0 ? 0 : 3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    while (waitpid(child, &status, WNOHANG) == 0 && timer.elapsed() < 20000)
        QThread::msleep(20);
    if (timer.elapsed() >= 20000) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "an install waited on the FIFO";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // What is installed is the file, never a FIFO.
    EXPECT_TRUE(S_ISREG(lstatOf(dst(QStringLiteral("Solo"))).st_mode));
}

// The run journal holds whole lines only. An append that runs out of space is taken back, and a
// line left cut short (a crash mid-write) is not read: neither can merge with the next append's
// first line nor give the record a truncated path.
TEST_F(InstallFileTest, TheJournalHoldsAndReadsWholeLinesOnly) {
    if (!isRoot())
        GTEST_SKIP() << "needs root to mount a small volume";
    InstallContext ctx = plain();
    ctx.journalFolder = tmp.path() + QStringLiteral("/journal");
    QDir().mkpath(ctx.journalFolder);
    if (mount("tmpfs", QFile::encodeName(ctx.journalFolder).constData(), "tmpfs", 0, "size=4k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const QString journalFile = ctx.journalFolder + QStringLiteral("/%1-test-run.journal").arg(ctx.invoking.uid);
    // Filler lines the reader ignores leave less room than the next append needs.
    const QByteArray filler = QByteArray(63, '#') + '\n';
    writeFile(journalFile, filler.repeated(62), 0600);
    writeFile(src(QStringLiteral("Item")), "x");
    const QString deep = dst(QString(200, QLatin1Char('d')));
    const QString error = installFile(request(src(QStringLiteral("Item")), deep), ctx);
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_EQ(readFile(journalFile), filler.repeated(62));
    umount2(QFile::encodeName(ctx.journalFolder).constData(), MNT_DETACH);

    // A line cut at the end (its path cut short lies outside the destination, which would make the
    // uninstaller refuse the whole record): the record gets the whole lines before it.
    QDir().mkpath(ctx.journalFolder);
    chmod(QFile::encodeName(ctx.journalFolder).constData(), 0700);
    const QByteArray item = QFile::encodeName(dst(QStringLiteral("Item"))).toPercentEncoding();
    const QByteArray cut = "D\t" + QFile::encodeName(dst()).toPercentEncoding() + "\nI\t" + item + "\nO\tFile\t1\t2\t3\t4\t" + item +
                           "\nO\tFile\t5\t6\t7\t8\t" + item.left(4);
    writeFile(journalFile, cut, 0600);
    writeFile(src(QStringLiteral("Remove Me/uninstall")), "#!/bin/sh\n", 0755);
    InstallRequest u = request(src(QStringLiteral("Remove Me")), dst());
    u.isUninstaller = true;
    ASSERT_EQ(installFile(u, ctx), QString());
    auto record = UninstallRecord::fromData(readFile(UninstallRecord::pathIn(dst(QStringLiteral("Remove Me")))));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileList, QStringList{dst(QStringLiteral("Item"))});
    ASSERT_EQ(record->entries.size(), 1u);
    EXPECT_EQ(record->entries[0].path, dst(QStringLiteral("Item")));

    // The next append drops the cut line first: its own first line (the new destination) stays
    // whole, so what it installed lies inside the record's destinations.
    writeFile(journalFile, cut, 0600);
    ASSERT_EQ(installFile(request(src(QStringLiteral("Item")), dst(QStringLiteral("other"))), ctx), QString());
    ASSERT_EQ(installFile(u, ctx), QString());
    record = UninstallRecord::fromData(readFile(UninstallRecord::pathIn(dst(QStringLiteral("Remove Me")))));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->destinations, (QStringList{dst(), dst(QStringLiteral("other"))}));
    EXPECT_EQ(record->fileList, (QStringList{dst(QStringLiteral("Item")), dst(QStringLiteral("other/Item"))}));
    ASSERT_EQ(record->entries.size(), 3u);
    EXPECT_EQ(record->entries[2].path, dst(QStringLiteral("other/Item")));
}

// The uninstaller made with rights is run as root later, so whatever modes the user's package
// gave it, nobody but root may change it (its program, its folders, its record) and it carries
// no set-id bit.
TEST_F(InstallFileTest, WithRightsTheUninstallerIsWritableByRootAlone) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: acts for another user";
    const InstallContext ctx = privileged();
    writeFile(src(QStringLiteral("Open/file")), "x", 0777);
    writeFile(src(QStringLiteral("Remove Me/uninstall")), "#!/bin/sh\n", 04777);
    writeFile(src(QStringLiteral("Remove Me/Resources/notes")), "n", 0666);
    for (const char *folder : {"Remove Me", "Remove Me/Resources"})
        chmod(QFile::encodeName(src(QString::fromLatin1(folder))).constData(), 0777);
    giveSourcesToTheUser();
    ASSERT_EQ(installFile(request(src(QStringLiteral("Open")), dst()), ctx), QString());
    InstallRequest u = request(src(QStringLiteral("Remove Me")), dst());
    u.isUninstaller = true;
    u.runningAsRoot = true;
    ASSERT_EQ(installFile(u, ctx), QString());
    EXPECT_EQ(lstatOf(dst(QStringLiteral("Open/file"))).st_mode & 07777, 0755u);
    for (const char *rel : {"", "/uninstall", "/Resources", "/Resources/notes", "/Resources/UninstallLog.plist"}) {
        const struct stat st = lstatOf(dst(QStringLiteral("Remove Me")) + QString::fromLatin1(rel));
        EXPECT_EQ(st.st_uid, 0u) << rel;
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID), 0u) << rel;
    }
    EXPECT_EQ(lstatOf(dst(QStringLiteral("Remove Me/uninstall"))).st_mode & 07777, 0755u);
}

// A replace on a full volume keeps the installed copy and says why it failed.
TEST_F(InstallFileTest, AFailedReplaceKeepsTheInstalledCopyAndGivesTheReason) {
    if (!isRoot())
        GTEST_SKIP() << "needs root to mount a small volume";
    const QString volume = tmp.path() + QStringLiteral("/volume");
    QDir().mkpath(volume);
    if (mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    writeFile(volume + QStringLiteral("/App/app.bin"), QByteArray(100000, 'o'));
    writeFile(volume + QStringLiteral("/App/settings.ini"), "mine");
    writeFile(volume + QStringLiteral("/Solo"), QByteArray(100000, 'o'));
    writeFile(src(QStringLiteral("App/app.bin")), QByteArray(600000, 'n'));
    writeFile(src(QStringLiteral("Solo")), QByteArray(600000, 'n'));
    for (const QString &item : {QStringLiteral("App"), QStringLiteral("Solo")}) {
        const QString error = installFile(request(src(item), volume), plain());
        EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    }
    EXPECT_EQ(readFile(volume + QStringLiteral("/App/app.bin")), QByteArray(100000, 'o'));
    EXPECT_EQ(readFile(volume + QStringLiteral("/App/settings.ini")), "mine");
    EXPECT_EQ(readFile(volume + QStringLiteral("/Solo")), QByteArray(100000, 'o'));
    EXPECT_EQ(entriesBelow(volume), (QStringList{QStringLiteral("/App"), QStringLiteral("/App/app.bin"),
                                                 QStringLiteral("/App/settings.ini"), QStringLiteral("/Solo")}));
    umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
}

// Sets `entries` with setfacl on `path` (false when setfacl is missing or refuses it).
bool setAcl(const QString &entries, const QString &path) {
    return QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), entries, path}) == 0;
}

bool hasXattr(const QString &path, const char *name) {
    return lgetxattr(QFile::encodeName(path).constData(), name, nullptr, 0) >= 0;
}

// A user's package unpacked into a shared folder with a default ACL that lets another user write
// everything in it, installed with rights: what root owns (the items outside the home, the
// uninstaller) carries no ACL and no security attribute, so that other user may write none of
// it; the user's own copies in their home keep the user's attributes.
TEST_F(InstallFileTest, WithRightsRootsCopiesTakeNoAclOrSecurityAttributeFromTheSource) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: acts for another user";
    constexpr uid_t attacker = kOtherUser + 1;
    QDir().mkpath(src());
    if (!setAcl(QStringLiteral("d:u:%1:rwx,u:%1:rwx").arg(attacker), src()))
        GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
    writeFile(src(QStringLiteral("Tool/bin/run")), "#!/bin/sh\n", 0755);
    writeFile(src(QStringLiteral("Remove Me/uninstall")), "#!/bin/sh\n", 0755);
    ASSERT_TRUE(hasXattr(src(QStringLiteral("Tool/bin/run")), "system.posix_acl_access"));
    giveSourcesToTheUser();
    // A file capability is as strong as a set-uid bit (a user's own file system, say over FUSE,
    // can show one); setcap is in libcap2-bin.
    const bool capability = QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_net_raw+ep"),
                                                                        src(QStringLiteral("Tool/bin/run"))}) == 0;
    const InstallContext ctx = privileged();
    ASSERT_EQ(installFile(request(src(QStringLiteral("Tool")), dst()), ctx), QString());
    ASSERT_EQ(installFile(request(src(QStringLiteral("Tool")), home()), ctx), QString());
    InstallRequest u = request(src(QStringLiteral("Remove Me")), dst());
    u.isUninstaller = true;
    u.runningAsRoot = true;
    ASSERT_EQ(installFile(u, ctx), QString());

    for (const char *rel : {"Tool", "Tool/bin", "Tool/bin/run", "Remove Me", "Remove Me/uninstall", "Remove Me/Resources",
                            "Remove Me/Resources/UninstallLog.plist"}) {
        const QString path = dst(QString::fromLatin1(rel));
        EXPECT_EQ(lstatOf(path).st_uid, 0u) << rel;
        EXPECT_FALSE(hasXattr(path, "system.posix_acl_access")) << rel;
        EXPECT_FALSE(hasXattr(path, "system.posix_acl_default")) << rel;
        EXPECT_FALSE(hasXattr(path, "security.capability")) << rel;
        const QByteArray native = QFile::encodeName(path);
        EXPECT_EQ(runAsUser(attacker, attacker, [&native] { return access(native.constData(), W_OK) == 0 ? 0 : 1; }), 1)
            << rel << " is writable by another user";
    }
    // The user's own copy in their home keeps the user's ACL, but never a capability.
    EXPECT_TRUE(hasXattr(home(QStringLiteral("Tool/bin/run")), "system.posix_acl_access"));
    EXPECT_EQ(lstatOf(home(QStringLiteral("Tool/bin/run"))).st_uid, kOtherUser);
    if (capability) {
        EXPECT_TRUE(hasXattr(src(QStringLiteral("Tool/bin/run")), "security.capability"));
        EXPECT_FALSE(hasXattr(home(QStringLiteral("Tool/bin/run")), "security.capability"));
    }
}

// A plain user's package installed with rights: the copies root owns lose set-id bits and write
// access for group and others, one log note each; with "Keep Special Modes" they keep them; the
// user's own copies in their home keep their modes either way.
TEST_F(InstallFileTest, WithRightsRootsCopiesLoseSetIdBitsAndWriteForOthers) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: acts for another user";
    writeFile(src(QStringLiteral("Kit/bin/helper")), "#!/bin/sh\n");
    writeFile(src(QStringLiteral("Kit/bin/grouped")), "#!/bin/sh\n");
    writeFile(src(QStringLiteral("Kit/share/plain.txt")), "plain", 0644);
    QDir().mkpath(src(QStringLiteral("Kit/drop")));
    QDir().mkpath(src(QStringLiteral("Kit/tmp")));
    giveSourcesToTheUser();
    // Modes after the owner: chown clears set-id bits.
    for (const auto &[rel, mode] : {std::pair{"Kit/bin/helper", 04755}, std::pair{"Kit/bin/grouped", 02775},
                                    std::pair{"Kit/drop", 02777}, std::pair{"Kit/tmp", 01777}})
        chmod(QFile::encodeName(src(QString::fromLatin1(rel))).constData(), mode_t(mode));
    struct Case {
        const char *what;
        bool keep;
        bool inHome;
        std::vector<std::pair<const char *, mode_t>> modes;
        int notes;
    };
    const std::vector<Case> cases = {
        {"root's copies", false, false,
         {{"bin/helper", 0755}, {"bin/grouped", 0755}, {"share/plain.txt", 0644}, {"drop", 0755}, {"tmp", 01755}}, 4},
        {"root's copies, Keep Special Modes", true, false,
         {{"bin/helper", 04755}, {"bin/grouped", 02775}, {"drop", 02777}, {"tmp", 01777}}, 0},
        {"the user's copies in their home", false, true, {{"bin/helper", 04755}, {"drop", 02777}, {"tmp", 01777}}, 0},
    };
    for (const Case &c : cases) {
        InstallContext ctx = privileged();
        QStringList notes;
        ctx.note = [&notes](const QString &n) { notes << n; };
        InstallRequest r = request(src(QStringLiteral("Kit")), c.inHome ? home() : dst());
        r.runningAsRoot = true;
        r.keepSpecialModes = c.keep;
        ASSERT_EQ(installFile(r, ctx), QString()) << c.what;
        const QString kit = (c.inHome ? home() : dst()) + QStringLiteral("/Kit/");
        for (const auto &[rel, mode] : c.modes)
            EXPECT_EQ(lstatOf(kit + QString::fromLatin1(rel)).st_mode & 07777, mode) << c.what << ": " << rel;
        EXPECT_EQ(notes.size(), c.notes) << c.what << ": " << notes.join(QLatin1Char('\n')).toStdString();
        if (c.notes) {
            EXPECT_TRUE(notes.filter(kit + QStringLiteral("bin/helper")).value(0).contains(QStringLiteral("set-user-ID")))
                << notes.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(notes.filter(kit + QStringLiteral("drop")).value(0).contains(QStringLiteral("write access for others")));
        }
    }
    // The request carries the choice to installtool.
    InstallRequest r = request(src(QStringLiteral("Kit")), dst());
    r.keepSpecialModes = true;
    const auto parsed = parseToolRequest(toolRequestText(r));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(std::get<InstallRequest>(*parsed).keepSpecialModes);
    EXPECT_FALSE(std::get<InstallRequest>(*parseToolRequest(toolRequestText(request(src(QStringLiteral("Kit")), dst())))).keepSpecialModes);
}

// Without XDG_RUNTIME_DIR a plain user's journal would live in /tmp/srk-installer-UID, a name
// anyone may take first. Another user's link there (into the victim's Documents) is neither used
// nor followed: the run takes a private folder of its own, and the victim's folder keeps its mode
// and its files. The user's own private folder there is used as it is.
TEST_F(InstallFileTest, APlainUsersJournalFollowsNoLinkAnotherUserPlantedInTmp) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: acts as two other users";
    constexpr uid_t victim = kOtherUser + 2, attacker = kOtherUser + 1;
    const QString shared = QStringLiteral("/tmp/srk-installer-%1").arg(victim);
    auto cleanShared = [&shared] {
        QFile::remove(shared);  // a link
        QDir(shared).removeRecursively();
        for (const QString &fresh : QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("srk-installer-%1-*").arg(victim)}, QDir::Dirs | QDir::Hidden))
            QDir(QStringLiteral("/tmp/") + fresh).removeRecursively();
    };
    cleanShared();
    const QString documents = tmp.path() + QStringLiteral("/victim/Documents");
    writeFile(documents + QStringLiteral("/old.journal"), "the victim's");
    const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(documents + QStringLiteral("/old.journal")).constData(), longAgo, 0);
    for (const QString &p : {tmp.path() + QStringLiteral("/victim"), documents, documents + QStringLiteral("/old.journal")})
        chownTo(p, victim, victim);
    chmod(QFile::encodeName(documents).constData(), 0755);
    ASSERT_EQ(symlink(QFile::encodeName(documents).constData(), QFile::encodeName(shared).constData()), 0);
    chownTo(shared, attacker, attacker);

    // Exit codes say what went wrong in the child.
    auto asVictim = [&shared, victim](bool expectShared, bool linkPlanted = false) {
        const QByteArray link = QFile::encodeName(shared);
        return runAsUser(victim, victim, [&] {
            unsetenv("XDG_RUNTIME_DIR");
            unsetenv("SRK_INSTALL_JOURNAL_DIR");
            unsetenv("PKEXEC_UID");
            const QString folder = InstallJournal::defaultFolder(false);
            if ((folder == shared) != expectShared)
                return 2;
            JournalContents part;
            part.items << QStringLiteral("/opt/x");
            QString error;
            if (!InstallJournal(folder, victim, QStringLiteral("run-1")).append(part, &error))
                return 3;
            struct stat st;
            if (lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != victim ||
                (st.st_mode & 07777) != 0700)
                return 4;
            // Nor does the user's own walk pass through the link.
            WalkRules rules;
            rules.create = true;
            if (linkPlanted && openFolder((link + "/made-by-walk").toStdString(), rules).error.isEmpty())
                return 5;
            return 0;
        });
    };
    EXPECT_EQ(asVictim(false, true), 0);
    EXPECT_EQ(lstatOf(documents).st_mode & 07777, 0755u);
    EXPECT_EQ(readFile(documents + QStringLiteral("/old.journal")), "the victim's");
    EXPECT_EQ(entriesBelow(documents), QStringList{QStringLiteral("/old.journal")});

    // A folder of the user's but open to others is not used either; a private one is.
    cleanShared();
    QDir().mkpath(shared);
    chownTo(shared, victim, victim);
    chmod(QFile::encodeName(shared).constData(), 0755);
    EXPECT_EQ(asVictim(false), 0);
    chmod(QFile::encodeName(shared).constData(), 0700);
    EXPECT_EQ(asVictim(true), 0);
    cleanShared();
}

// installtool as pkexec starts it, stopped with SIGTERM while it copies a 1 GiB item: it stops
// within a chunk of the copy (long before the item is whole), removes its partial copy and keeps
// the installed item. The item is sparse, so preparing it costs nothing.
TEST_F(InstallFileTest, InstalltoolStoppedDuringALargeItemStopsInsideTheCopy) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: installtool acts for another user as under pkexec";
    constexpr off_t kSize = off_t(1) << 30;
    QDir().mkpath(src());
    {
        const int fd = open(QFile::encodeName(src(QStringLiteral("Big"))).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kSize), 0);
        close(fd);
    }
    giveSourcesToTheUser();
    writeFile(dst(QStringLiteral("Big")), "old");
    const QByteArray text = toolRequestText(request(src(QStringLiteral("Big")), dst())).toUtf8();

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        setenv("PKEXEC_UID", QByteArray::number(kOtherUser).constData(), 1);
        execl(INSTALLTOOL_PATH, "installtool", text.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    ASSERT_GT(pid, 0);
    // The partial copy's name starts with ".Big.srk-partial".
    auto partial = [this]() -> QString {
        const QStringList names = QDir(dst()).entryList({QStringLiteral(".Big.srk-partial*")}, QDir::Files | QDir::Hidden);
        return names.isEmpty() ? QString() : dst(names.first());
    };
    // The partial copy is held open: after the tool removed it, its size says how far the copy
    // went after the signal.
    UniqueFd held;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (!held.valid()) {
            const QString p = partial();
            if (!p.isEmpty() && (held = UniqueFd(open(QFile::encodeName(p).constData(), O_RDONLY | O_CLOEXEC))).valid())
                kill(pid, SIGTERM);
        }
        usleep(100);
    }
    QByteArray reply(65536, '\0');
    const ssize_t n = read(out[0], reply.data(), size_t(reply.size()));
    close(out[0]);
    reply.truncate(n > 0 ? n : 0);
    ASSERT_TRUE(held.valid()) << "the copy was never seen under way";
    EXPECT_EQ(toolReplyError(reply), QStringLiteral("The installation was stopped.")) << reply.toStdString();
    struct stat copied;
    ASSERT_EQ(fstat(held.get(), &copied), 0);
    EXPECT_LT(copied.st_size, kSize) << "the copy ran to its end before stopping";
    EXPECT_EQ(readFile(dst(QStringLiteral("Big"))), "old");
    EXPECT_TRUE(partial().isEmpty());
}

// Partial copies that a killed or crashed run left beside an item are swept by the next install
// of that item; one whose process still runs is left alone.
TEST_F(InstallFileTest, PartialCopiesLeftByAnEndedRunAreSweptByTheNextInstall) {
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const QString crashed = dst(QStringLiteral(".App.srk-partial-%1-0badc0de").arg(ended));
    const QString running = dst(QStringLiteral(".App.srk-partial-%1-0badc0de").arg(getppid()));
    writeFile(crashed + QStringLiteral("/big.bin"), QByteArray(4096, 'x'));
    writeFile(running + QStringLiteral("/big.bin"), QByteArray(4096, 'x'));
    writeFile(dst(QStringLiteral(".Other.srk-partial-%1-0badc0de").arg(ended)), "another item's");
    writeFile(src(QStringLiteral("App/file")), "new");
    QStringList notes;
    InstallContext ctx = plain();
    ctx.note = [&notes](const QString &n) { notes << n; };
    ASSERT_EQ(installFile(request(src(QStringLiteral("App")), dst()), ctx), QString());
    EXPECT_FALSE(existsNoFollow(crashed));
    EXPECT_TRUE(existsNoFollow(running));
    EXPECT_TRUE(existsNoFollow(dst(QStringLiteral(".Other.srk-partial-%1-0badc0de").arg(ended))));
    EXPECT_EQ(readFile(dst(QStringLiteral("App/file"))), "new");
    EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
}

// Where only root may change every folder above a place is judged for a plain user too (the
// installer checks an uninstaller's place before asking for rights), through folders the user
// may pass but not read.
TEST_F(InstallFileTest, APlaceRootAloneMayChangeIsJudgedThroughFoldersTheUserCannotRead) {
    if (!isRoot())
        GTEST_SKIP() << "needs root: the folders are given to another user";
    const QString sealed = tmp.path() + QStringLiteral("/sealed");
    QDir().mkpath(sealed + QStringLiteral("/inner"));
    QDir().mkpath(sealed + QStringLiteral("/users"));
    chmod(QFile::encodeName(sealed).constData(), 0711);
    chownTo(sealed + QStringLiteral("/users"), kOtherUser, kOtherGroup);
    const QByteArray rootOnly = QFile::encodeName(sealed + QStringLiteral("/inner/not/made/yet"));
    const QByteArray usersOwn = QFile::encodeName(sealed + QStringLiteral("/users/Uninstall"));
    EXPECT_EQ(runAsOtherUser([&] {
                  if (!onlyRootMayChangePlace(rootOnly.toStdString()).isEmpty())
                      return 1;
                  return onlyRootMayChangePlace(usersOwn.toStdString()).contains(QStringLiteral("is not root's alone")) ? 0 : 2;
              }),
              0);
}

}  // namespace
