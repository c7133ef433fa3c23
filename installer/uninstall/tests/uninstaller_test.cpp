// The uninstall program's work: exactly the recorded items go, links are removed and never
// followed, unsound entries are refused, and the uninstaller removes itself last.
#include "Uninstaller.h"
#include "UninstallRecord.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

void touch(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

bool exists(const QString &path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

TEST(Uninstaller, RemovesExactlyTheRecordedItemsThenItself) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    touch(root + QStringLiteral("/opt/App/bin/tool"));
    touch(root + QStringLiteral("/opt/App/.hidden"));
    touch(root + QStringLiteral("/opt/users-own.txt"));
    touch(root + QStringLiteral("/elsewhere/precious/file"));
    // An installed link to a folder the user owns: the link goes, the folder stays.
    symlink(QFile::encodeName(root + QStringLiteral("/elsewhere/precious")).constData(),
            QFile::encodeName(root + QStringLiteral("/opt/Shortcut")).constData());
    const QString uninstaller = root + QStringLiteral("/opt/Uninstall App");
    touch(uninstaller + QStringLiteral("/uninstall"));
    UninstallRecord record;
    record.fileList = {root + QStringLiteral("/opt/App"), root + QStringLiteral("/opt/Shortcut"),
                       root + QStringLiteral("/opt/Gone Already"), QStringLiteral("relative/path"), QStringLiteral("/"),
                       QStringLiteral("//")};
    ASSERT_TRUE(record.write(UninstallRecord::pathIn(uninstaller)));

    const UninstallOutcome dry = uninstallFrom(uninstaller, true);
    EXPECT_EQ(dry.removed, (QStringList{root + QStringLiteral("/opt/App"), root + QStringLiteral("/opt/Shortcut")}));
    EXPECT_TRUE(exists(root + QStringLiteral("/opt/App/bin/tool")));

    const UninstallOutcome outcome = uninstallFrom(uninstaller, false);
    EXPECT_EQ(outcome.removed, dry.removed);
    EXPECT_EQ(outcome.missing, QStringList{root + QStringLiteral("/opt/Gone Already")});
    EXPECT_EQ(outcome.failed, (QStringList{QStringLiteral("relative/path"), QStringLiteral("/"), QStringLiteral("//")}));
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(exists(root + QStringLiteral("/opt/App")));
    EXPECT_FALSE(exists(root + QStringLiteral("/opt/Shortcut")));
    EXPECT_TRUE(exists(root + QStringLiteral("/elsewhere/precious/file")));
    EXPECT_TRUE(exists(root + QStringLiteral("/opt/users-own.txt")));
    // With refused entries the uninstaller keeps itself, so the record can be looked at.
    EXPECT_FALSE(outcome.removedSelf);
    EXPECT_TRUE(exists(uninstaller + QStringLiteral("/uninstall")));

    record.fileList = {root + QStringLiteral("/opt/App")};
    ASSERT_TRUE(record.write(UninstallRecord::pathIn(uninstaller)));
    const UninstallOutcome again = uninstallFrom(uninstaller, false);
    EXPECT_TRUE(again.ok());
    EXPECT_TRUE(again.removedSelf);
    EXPECT_FALSE(exists(uninstaller));
}

TEST(Uninstaller, AnUnreadableRecordRemovesNothing) {
    QTemporaryDir tmp;
    const QString uninstaller = tmp.path() + QStringLiteral("/Uninstall");
    touch(uninstaller + QStringLiteral("/uninstall"));
    EXPECT_FALSE(uninstallFrom(uninstaller, false).error.isEmpty());
    QFile bad(UninstallRecord::pathIn(uninstaller));
    QDir().mkpath(QFileInfo(bad).absolutePath());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<plist><array><string>/</string></array></plist>");
    bad.close();
    const UninstallOutcome outcome = uninstallFrom(uninstaller, false);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_TRUE(exists(uninstaller + QStringLiteral("/uninstall")));
}

}  // namespace
