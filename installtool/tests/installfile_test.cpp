// The install routine and its file operations on real folders in a temporary directory.
#include "InstallFile.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

class InstallFileTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString src(const QString &rel = {}) const { return tmp.path() + QStringLiteral("/src") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel); }
    QString dst(const QString &rel = {}) const { return tmp.path() + QStringLiteral("/dst") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel); }
    InstallRequest request(const QString &item, const QString &folder) const {
        InstallRequest r;
        r.filePath = item;
        r.installTo = folder;
        r.userID = getuid();
        r.groupID = getgid();
        return r;
    }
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
};

TEST_F(InstallFileTest, CopiesATreeWithModesTimesLinksAndDotFiles) {
    makeTree();
    ASSERT_EQ(installFile(request(src(QStringLiteral("Tool")), dst(QStringLiteral("a/b/c")))), QString());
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
        EXPECT_EQ(st.st_uid, getuid()) << rel;
    }
    // Every missing level of the destination was created.
    EXPECT_TRUE(QFileInfo(dst(QStringLiteral("a/b"))).isDir());
}

TEST_F(InstallFileTest, ReplacesAFileAFolderAndALinkWithoutFollowingIt) {
    writeFile(src(QStringLiteral("Item")), "new");
    writeFile(dst(QStringLiteral("Item")), "old");
    EXPECT_EQ(installFile(request(src(QStringLiteral("Item")), dst())), QString());
    EXPECT_EQ(readFile(dst(QStringLiteral("Item"))), "new");

    makeTree();
    writeFile(dst(QStringLiteral("Tool/stale/deep/file")), "stale");
    EXPECT_EQ(installFile(request(src(QStringLiteral("Tool")), dst())), QString());
    EXPECT_FALSE(existsNoFollow(dst(QStringLiteral("Tool/stale"))));
    EXPECT_TRUE(existsNoFollow(dst(QStringLiteral("Tool/bin/run"))));

    // A link at the target, pointing at the user's folder: the link goes, the folder stays.
    writeFile(tmp.path() + QStringLiteral("/users/precious.txt"), "keep");
    writeFile(src(QStringLiteral("Linked/file")), "x");
    symlink(QFile::encodeName(tmp.path() + QStringLiteral("/users")).constData(), QFile::encodeName(dst(QStringLiteral("Linked"))).constData());
    EXPECT_EQ(installFile(request(src(QStringLiteral("Linked")), dst())), QString());
    EXPECT_TRUE(S_ISDIR(lstatOf(dst(QStringLiteral("Linked"))).st_mode));
    EXPECT_EQ(readFile(tmp.path() + QStringLiteral("/users/precious.txt")), "keep");
}

TEST_F(InstallFileTest, ReportsEachFailureWithItsText) {
    // The source is missing.
    EXPECT_EQ(installFile(request(src(QStringLiteral("Nothing")), dst())),
              QStringLiteral("Copying item at \"%1\" failed.\nError = File not found").arg(src(QStringLiteral("Nothing"))));
    // A component of the destination folder is a file.
    writeFile(src(QStringLiteral("Item")), "x");
    writeFile(dst(QStringLiteral("file")), "x");
    EXPECT_EQ(installFile(request(src(QStringLiteral("Item")), dst(QStringLiteral("file/sub")))),
              QStringLiteral("Could not create directory %1\".").arg(dst(QStringLiteral("file/sub"))));
    // A FIFO among the items is refused; what was copied before it stays.
    QDir().mkpath(src(QStringLiteral("Pipes")));
    writeFile(src(QStringLiteral("Pipes/a-file")), "x");
    ASSERT_EQ(mkfifo(QFile::encodeName(src(QStringLiteral("Pipes/z-fifo"))).constData(), 0644), 0);
    const QString error = installFile(request(src(QStringLiteral("Pipes")), dst()));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Copying item from \"%1\" failed.").arg(src(QStringLiteral("Pipes/z-fifo"))))) << error.toStdString();
    EXPECT_FALSE(existsNoFollow(dst(QStringLiteral("Pipes/z-fifo"))));
}

TEST_F(InstallFileTest, CopiesUserExtendedAttributes) {
    writeFile(src(QStringLiteral("Tagged")), "x");
    const QByteArray path = QFile::encodeName(src(QStringLiteral("Tagged")));
    if (setxattr(path.constData(), "user.xdg.comment", "a comment", 9, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    ASSERT_EQ(installFile(request(src(QStringLiteral("Tagged")), dst())), QString());
    char value[64] = {};
    const ssize_t n = getxattr(QFile::encodeName(dst(QStringLiteral("Tagged"))).constData(), "user.xdg.comment", value, sizeof value);
    EXPECT_EQ(QByteArray(value, n > 0 ? n : 0), "a comment");
}

TEST_F(InstallFileTest, AsRootGivesEverythingToTheRequestsUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    makeTree();
    InstallRequest r = request(src(QStringLiteral("Tool")), dst(QStringLiteral("new/level")));
    r.userID = 4321;
    r.groupID = 8765;
    r.runningAsRoot = true;
    ASSERT_EQ(installFile(r), QString());
    for (const char *rel : {"new", "new/level", "new/level/Tool", "new/level/Tool/bin/run", "new/level/Tool/link", "new/level/Tool/.hidden"}) {
        const struct stat st = lstatOf(dst(QString::fromLatin1(rel)));
        EXPECT_EQ(st.st_uid, 4321u) << rel;
        EXPECT_EQ(st.st_gid, 8765u) << rel;
    }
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

}  // namespace
