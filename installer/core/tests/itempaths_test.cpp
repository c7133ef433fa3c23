// Where items and the uninstaller come from and go: an item path never leaves the package's
// items folder, a relative uninstaller name is refused, and the installed installtool is preferred
// over a package's own copy.
#include "InstallerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kInstall = QStringLiteral("Install Item");

// Each case joins a file path onto the items folder and expects the normalized result, or an empty
// string where it would land outside; "/etc/passwd" is appended, not taken as absolute, so it ends
// at items + "/etc/passwd".
TEST(ItemPath, StaysInsideTheItemsFolder) {
    QTemporaryDir tmp;
    const QString items = tmp.path() + QStringLiteral("/Installer Items");
    QDir().mkpath(items + QStringLiteral("/sub"));
    QDir().mkpath(tmp.path() + QStringLiteral("/outside"));
    // The "escape" link points out of the items folder to a sibling folder, so any path that goes
    // through it must be refused.
    symlink(QFile::encodeName(tmp.path() + QStringLiteral("/outside")).constData(),
            QFile::encodeName(items + QStringLiteral("/escape")).constData());
    // The "inward" link points back to items/sub, so paths through it stay inside and are
    // accepted.
    symlink(QFile::encodeName(items + QStringLiteral("/sub")).constData(),
            QFile::encodeName(items + QStringLiteral("/inward")).constData());
    const struct {
        const char *file;
        const char *expected;  // relative to the items folder; nullptr: refused
    } cases[] = {
        {"", ""},
        {"App", "/App"},
        {"sub/./App", "/sub/App"},
        {"sub/../App", "/App"},
        {"/etc/passwd", "/etc/passwd"},  // joined, not absolute: still inside
        {"../../../secret.txt", nullptr},
        {"..", nullptr},
        {"sub/../../Installer Items2/x", nullptr},
        {"../../../../../../../../..", nullptr},
        {"escape/secret.txt", nullptr},  // through a link inside the package
        {"inward/App", "/inward/App"},   // a link that stays inside
        {"escape", "/escape"},           // the item itself may be a link: it is installed as one
    };
    // Each failure is reported with its own file path, so the case that differs is named in the
    // output.
    for (const auto &c : cases) {
        const QString got = StepObject::itemPath(items, QString::fromUtf8(c.file));
        // An empty file path yields the items folder itself, since nothing is appended to it.
        EXPECT_EQ(got, c.expected ? items + QString::fromUtf8(c.expected) : QString()) << c.file;
    }
}

// Two install steps and a script step use climbing paths before a last step installs Good, so the
// run must go on past each refused step.
TEST(ItemPath, AnItemClimbingOutIsLoggedAndNothingIsInstalled) {
    ControllerFixture f;
    // The file really exists, so a refusal comes from the path check and not from a missing file.
    writeFile(f.package.tmp.path() + QStringLiteral("/secret.txt"), "secret", 0600);
    f.package.writeItem(QStringLiteral("Good"));
    f.start({{QStringLiteral("Action List"), QVariantList{
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("../../../secret.txt")}, {QStringLiteral("Install To"), f.package.dest()}}),
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("../../../../../../../../..")}, {QStringLiteral("Install To"), f.package.dest()}}),
        action(QStringLiteral("Execute Script"), {{QStringLiteral("File Path"), QStringLiteral("../../../secret.txt")}}),
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Good")}, {QStringLiteral("Install To"), f.package.dest()}})}}});
    f.prompt.holdBack = true;
    f.controller->nextStepAction();
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == 103; }));
    const QString log = f.package.log();
    // The same climbing path is used once by an install and once by the script step, so its
    // message appears twice.
    EXPECT_EQ(log.count(QStringLiteral("Invalid item path for ../../../secret.txt\n")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid item path for ../../../../../../../../..\n")));
    // Hidden entries are listed too, so only Good may be in the destination and nothing from the
    // refused steps.
    EXPECT_EQ(QDir(f.package.dest()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("Good")});
    // A refused path counts as an install error even though the run carried on.
    EXPECT_TRUE(f.controller->installHadError());
}

TEST(UninstallerName, ARelativeNameIsRefusedAndWritesNothingHere) {
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    // A fresh working directory with a "Remove Me" folder of its own shows whether a relative
    // uninstaller name would be resolved against it.
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    writeFile(cwd.path() + QStringLiteral("/Remove Me/keep"), "the user's");
    ControllerFixture f;
    writeFile(f.package.path() + QStringLiteral("/Resources/Remove Me/uninstall"), "#!/bin/sh\n", 0755);
    f.start({{QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
             {QStringLiteral("Uninstaller Name"), QStringLiteral("Remove Me")}});
    // The relative name is refused when the script is read, before anything is installed.
    EXPECT_EQ(f.controller->uninstallerPath(), QString());
    f.controller->applicationShouldTerminate();
    ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); }));
    QDir::setCurrent(previous);
    // The user's file is untouched and no uninstall script was copied beside it.
    EXPECT_EQ(readFile(cwd.path() + QStringLiteral("/Remove Me/keep")), "the user's");
    EXPECT_FALSE(QFileInfo::exists(cwd.path() + QStringLiteral("/Remove Me/uninstall")));
    EXPECT_TRUE(f.package.log().contains(QStringLiteral("Invalid uninstaller path Remove Me\n")));
    EXPECT_FALSE(f.package.log().contains(QStringLiteral("is missing from the installer package")));
}

TEST(ToolPath, TheInstalledToolComesFirstWhenRootOwnsIt) {
    QTemporaryDir tmp;
    const QString pkg = tmp.path() + QStringLiteral("/Pkg");
    writeFile(pkg + QStringLiteral("/installtool"), "own", 0755);
    const QString installed = tmp.path() + QStringLiteral("/libexec/installtool");
    const QString missing = tmp.path() + QStringLiteral("/nowhere/installtool");
    const Package p(pkg);
    // With no candidate present, toolPath falls back to the package's own installtool.
    EXPECT_EQ(p.toolPath({missing}), pkg + QStringLiteral("/installtool"));
    // The remaining checks need root, because an installed candidate is only chosen when root owns
    // it.
    if (geteuid() != 0)
        GTEST_SKIP() << "an installed tool must belong to root";
    writeFile(installed, "installed", 0755);
    // Candidates are tried in order: the missing one is skipped and the installed one is chosen.
    EXPECT_EQ(p.toolPath({missing, installed}), installed);
    // One that others may change is not trusted.
    chmod(QFile::encodeName(installed).constData(), 0775);
    EXPECT_EQ(p.toolPath({installed}), pkg + QStringLiteral("/installtool"));
    chmod(QFile::encodeName(installed).constData(), 0755);
    // With the mode back at 0755 but a non-root owner, the owner alone sends the choice back to
    // the package's copy.
    lchown(QFile::encodeName(installed).constData(), 48151, 48151);
    EXPECT_EQ(p.toolPath({installed}), pkg + QStringLiteral("/installtool"));
}

}  // namespace
