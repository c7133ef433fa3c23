// The start-up checks and their alerts: administrator, system version, disk space, the launch
// script and a missing script.
#include "InstallerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SystemVersion, ComparesPartByPartAsNumbers) {
    struct Compare {
        const char *system;
        const char *minimum;
        bool older;
    } compares[] = {
        // Debian's versions against "Minimum OS": each part is a number of its own.
        {"12.11", "12.10.0", false}, {"12.11", "12.11", false},   {"12.11", "12.11.1", true},
        {"12.11", "12.12", true},    {"12.11", "13", true},       {"12.11", "13.0", true},
        {"12.11", "12", false},      {"12.11", "11.99.99", false}, {"12.9", "12.10", true},
        {"13.1", "13", false},       {"10.2.8", "10.3.0", true},  {"10.2.8", "10.2.6", false},
        {"24.04", "22.04", false},   {"9", "10", true},           {"12.4~rc1", "12.4", false},
        // What cannot be read refuses nothing.
        {"12.11", "", false},        {"12.11", "x", false},       {"trixie/sid", "13", false},
        {"", "99", false},           {"12.99999999999", "13", false},
    };
    for (const Compare &c : compares)
        EXPECT_EQ(systemIsOlderThan(QString::fromLatin1(c.system), QString::fromLatin1(c.minimum)), c.older)
            << c.system << " vs " << c.minimum;
    EXPECT_EQ(parseVersion(QStringLiteral("12.10.0")), (std::vector<unsigned>{12, 10, 0}));
    EXPECT_EQ(parseVersion(QStringLiteral("bookworm/sid")), std::nullopt);
}

TEST(Administrator, RootOrAnyGroupOfTheAdministratorsAmongAllGroups) {
    std::vector<gid_t> many;
    for (gid_t g = 1000; g < 1020; ++g)
        many.push_back(g);
    many.push_back(27);  // the 21st group: a cap of 10 would miss it
    EXPECT_TRUE(isAdministrator(1000, many, {27}));
    EXPECT_TRUE(isAdministrator(0, {}, {}));
    EXPECT_FALSE(isAdministrator(1000, {1000, 100}, {27, 10}));
    EXPECT_TRUE(isAdministrator(1000, {1000, 10}, {27, 10}));
    EXPECT_FALSE(isAdministrator(1000, {1000}, {}));
}

TEST(DiskSpace, TextInGigabytesMegabytesOrKilobytes) {
    struct Case {
        quint64 bytes;
        const char *text;
    } cases[] = {
        {quint64(1) << 30, "1.00 GB"},
        {(quint64(1) << 30) - 1, "1023.9 MB"},
        {quint64(5) * (1 << 30) + quint64(1 << 30) / 2, "5.50 GB"},
        {quint64(700) << 20, "700.0 MB"},
        {(quint64(12) << 20) + (quint64(1) << 19), "12.5 MB"},
        {quint64(1) << 20, "1.0 MB"},
        {(quint64(1) << 20) - 1, "1024 KB"},
        {4096, "4 KB"},
        {1, "1 KB"},
        {0, "0 KB"},
        {quint64(1) << 62, "4294967296.00 GB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatDiskSpace(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(StartUp, RefusalsShowTheirAlertAndQuit) {
    struct Case {
        const char *name;
        QVariantMap script;
        std::function<void(FakeFacts &)> facts;
        QString message;
    } cases[] = {
        {"not an administrator", {{QStringLiteral("Require Admin"), QStringLiteral("TRUE")}}, [](FakeFacts &) {},
         QStringLiteral("This installer requires admin privileges to run.")},
        {"system too old", {{QStringLiteral("Minimum OS"), QStringLiteral("12.9.0")}}, [](FakeFacts &) {},
         QStringLiteral("This installer requires system version 12.9.0 or greater to run.")},
        {"an item into the root folder itself",
         {{QStringLiteral("Action List"), QVariantList{action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("Tool")},
                                                                                              {QStringLiteral("Install To"), QStringLiteral("/usr/..//")}})}}},
         [](FakeFacts &) {}, QStringLiteral("This installer would install \"Tool\" into the root folder \"/\" itself, which is not allowed.")},
        {"an item into the volume, which is the root without a volume step",
         {{QStringLiteral("Action List"), QVariantList{action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("Tool")},
                                                                                              {QStringLiteral("Install To"), QStringLiteral("%INSTALL_VOLUME%")}})}}},
         [](FakeFacts &) {}, QStringLiteral("This installer would install \"Tool\" into the root folder \"/\" itself, which is not allowed.")},
    };
    for (const Case &c : cases) {
        ControllerFixture f;
        c.facts(f.facts);
        f.package.writeScript(c.script);
        f.make();
        EXPECT_FALSE(f.controller->start()) << c.name;
        ASSERT_EQ(f.prompt.asked.size(), 1) << c.name;
        EXPECT_EQ(f.prompt.asked[0].title, QStringLiteral("Installer"));
        EXPECT_EQ(f.prompt.asked[0].message, c.message);
        EXPECT_EQ(f.prompt.asked[0].buttons, QStringList{QStringLiteral("Quit")});
        EXPECT_EQ(f.ui.quitCode, 3) << c.name;
        EXPECT_TRUE(f.controller->stepList().empty());
    }
    // The same scripts pass for an administrator on a recent enough system.
    ControllerFixture ok;
    ok.facts.groupList = {1000, 27};
    ok.facts.version = QStringLiteral("12.9");
    ok.package.writeScript({{QStringLiteral("Require Admin"), QStringLiteral("TRUE")}, {QStringLiteral("Minimum OS"), QStringLiteral("12.9.0")}});
    ok.make();
    EXPECT_TRUE(ok.controller->start());
    EXPECT_TRUE(ok.prompt.asked.isEmpty());
}

TEST(StartUp, MissingScriptAlertsAndUnreadableScriptStaysEmpty) {
    ControllerFixture missing;
    missing.make();
    EXPECT_FALSE(missing.controller->start());
    ASSERT_EQ(missing.prompt.asked.size(), 1);
    const QString said = missing.prompt.asked[0].message;
    EXPECT_TRUE(said.startsWith(QStringLiteral("Missing or invalid install script file."))) << said.toStdString();
    EXPECT_TRUE(said.contains(missing.package.path() + QStringLiteral("/Resources/installscript.plist")))
        << "where it looked: " << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("--package"))) << "how to name a package";
    EXPECT_EQ(missing.ui.quitCode, 2);

    ControllerFixture unreadable;
    writeFile(unreadable.package.path() + QStringLiteral("/Resources/installscript.plist"), "not a property list");
    unreadable.make();
    EXPECT_FALSE(unreadable.controller->start());
    EXPECT_TRUE(unreadable.prompt.asked.isEmpty());
    EXPECT_FALSE(unreadable.ui.quitCode);
    EXPECT_EQ(unreadable.controller->scriptStatus(), InstallScript::FileStatus::Unreadable);
}

TEST(StartUp, DiskSpaceOfTheRootIsCheckedWhenTheWindowFirstBecomesMain) {
    for (const bool enough : {false, true}) {
        ControllerFixture f;
        f.package.writeItem(QStringLiteral("Big"), QByteArray(5000, 'x'));  // needs 8192 bytes
        f.facts.free = enough ? 8192 : 8191;  // equality is enough
        f.package.writeScript({{QStringLiteral("Action List"), QVariantList{action(QStringLiteral("Display Read Me")),
            action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("Big")}})}}});
        f.make();
        ASSERT_TRUE(f.controller->start());
        EXPECT_EQ(f.controller->requiredDiskSpace(), 8192u);
        f.controller->windowDidBecomeMain();
        if (enough) {
            EXPECT_TRUE(f.prompt.asked.isEmpty());
            continue;
        }
        ASSERT_EQ(f.prompt.asked.size(), 1);
        EXPECT_EQ(f.prompt.asked[0].title, QStringLiteral("Disk Space Alert!"));
        EXPECT_EQ(f.prompt.asked[0].message,
                  QStringLiteral("The disk \"Root\" does not have enough free space to install this software. This software requires 8 KB to install."));
        EXPECT_EQ(f.ui.quitCode, 3);
    }
}

TEST(StartUp, LaunchScriptGetsItsParameterAndItsFailureStops) {
    for (const bool fails : {false, true}) {
        ControllerFixture f;
        writeFile(f.package.path() + QStringLiteral("/Resources/launchscript.sh"),
                  QByteArray("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/seen\"\necho checking\n"
                             "echo 'This needs a running sound server.' >&2\nexit ") + (fails ? "1" : "0") + "\n", 0755);
        f.package.writeScript({{QStringLiteral("Installer Launch Parameter"), QStringLiteral("%SELF%/a b//c/")}});
        f.make();
        // It runs off the main thread: start() returns at once, the steps come after it.
        EXPECT_TRUE(f.controller->start());
        EXPECT_TRUE(f.controller->launching());
        f.controller->windowDidBecomeMain();  // remembered for when the steps are there
        ASSERT_TRUE(waitUntil([&] { return !f.controller->launching(); }));
        EXPECT_EQ(QString::fromUtf8(readFile(f.package.path() + QStringLiteral("/Resources/seen"))),
                  Package(f.package.path()).path() + QStringLiteral("/a b/c"));
        EXPECT_EQ(f.currentType(), fails ? -1 : kWelcomeType);
        EXPECT_EQ(f.ui.quitCode.has_value(), fails);
        if (fails) {
            ASSERT_EQ(f.prompt.asked.size(), 1);
            // The refusal ends with the script's last line, which says why.
            EXPECT_EQ(f.prompt.asked[0].message, QStringLiteral("An error occurred executing script \"launchscript.sh\". Error = 256\n"
                                                                "This needs a running sound server."));
        }
    }
}

// The rights are asked for when the installation starts, not when the window opens nor at the
// read me; a refusal leaves the step as it was, and Install asks again. Once granted, the one
// tool session runs every request.
TEST(StartUp, AuthorizationIsAskedWhenTheInstallStartsAndAgainOnInstall) {
    ControllerFixture f;
    f.toolRunsAsRoot = false;  // through pkexec, recorded
    int refusals = 2;          // the first two questions are dismissed
    std::vector<QByteArray> requests;
    f.launcher.answer = [&](const QString &, const QStringList &) -> std::unique_ptr<ToolProcess> {
        if (refusals-- > 0)
            return std::make_unique<ScriptedTool>("", kPkexecDismissed << 8);
        return std::make_unique<InProcessTool>();
    };
    f.package.writeItem(QStringLiteral("Item"));
    f.package.writeItem(QStringLiteral("Other"));
    f.package.writeScript({{QStringLiteral("Require Authentication"), QStringLiteral("TRUE")},
                           {QStringLiteral("Action List"), QVariantList{action(QStringLiteral("Display Read Me")),
                               action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("Item")},
                                                                       {QStringLiteral("Install To"), f.package.dest()}}),
                               action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("Other")},
                                                                       {QStringLiteral("Install To"), f.package.dest()}})}}});
    f.make();
    ASSERT_TRUE(f.controller->start());
    f.controller->windowDidBecomeMain();
    EXPECT_FALSE(f.controller->authorizing());
    EXPECT_EQ(f.currentType(), kDisplayReadMeType);
    EXPECT_EQ(f.launcher.starts(), 0);
    for (int i = 0; i < 2; ++i) {
        f.controller->nextStepAction();  // Install: asked, dismissed, the read me stays
        EXPECT_TRUE(f.controller->authorizing());
        ASSERT_TRUE(waitUntil([&] { return !f.controller->authorizing(); }));
        EXPECT_FALSE(f.controller->didAuthenticate());
        EXPECT_EQ(f.currentType(), kDisplayReadMeType);
    }
    // Each refusal said why, in an alert.
    ASSERT_EQ(f.prompt.asked.size(), 2);
    for (const AlertRequest &a : f.prompt.asked) {
        EXPECT_EQ(a.kind, AlertRequest::Kind::Authorization);
        EXPECT_EQ(a.message, authorizationFailureText(AuthorizationFailure::Refused));
    }
    f.controller->nextStepAction();
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == kFinishedType; }));
    EXPECT_EQ(readFile(f.package.dest() + QStringLiteral("/Other")), readFile(f.package.items() + QStringLiteral("/Other")));
    const QString tool = Package(f.package.path()).toolPath();
    const QStringList start{QStringLiteral("pkexec"), tool, QStringLiteral("--session")};
    EXPECT_EQ(f.launcher.runs, (QList<QStringList>{start, start, start}));  // two refused, one for both items
}

// An uninstaller made with rights is refused at start-up where someone other than root may change
// a folder above it (a user's folder, a folder open to everyone); root's folders take it.
TEST(StartUp, AnUninstallerMadeWithRightsGoesOnlyWhereRootAloneMayChangeTheFolders) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the folder is given to another user";
    struct Case {
        const char *where;
        std::function<void(const QString &)> prepare;
        bool refused;
    } cases[] = {
        {"a user's folder", [](const QString &f) { QDir().mkpath(f); chown(QFile::encodeName(f).constData(), 48151, 48151); }, true},
        {"a folder open to everyone", [](const QString &f) { QDir().mkpath(f); chmod(QFile::encodeName(f).constData(), 0777); }, true},
        {"below a user's folder, not made yet", [](const QString &f) { QDir().mkpath(f); chown(QFile::encodeName(f).constData(), 48151, 48151); }, true},
        {"root's folder", [](const QString &f) { QDir().mkpath(f); chmod(QFile::encodeName(f).constData(), 0755); }, false},
    };
    for (const Case &c : cases) {
        ControllerFixture f;
        chmod(QFile::encodeName(f.package.tmp.path()).constData(), 0755);
        const QString folder = f.package.tmp.path() + QStringLiteral("/place");
        c.prepare(folder);
        const QString name = folder + (std::strcmp(c.where, "below a user's folder, not made yet") == 0 ? QStringLiteral("/new/Remove Me")
                                                                                                     : QStringLiteral("/Remove Me"));
        f.package.writeScript({{QStringLiteral("Require Authentication"), QStringLiteral("TRUE")},
                               {QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
                               {QStringLiteral("Uninstaller Name"), name}});
        f.make();
        EXPECT_EQ(f.controller->start(), !c.refused) << c.where;
        if (!c.refused) {
            EXPECT_TRUE(f.prompt.asked.isEmpty()) << c.where;
            continue;
        }
        ASSERT_EQ(f.prompt.asked.size(), 1) << c.where;
        EXPECT_TRUE(f.prompt.asked[0].message.startsWith(QStringLiteral("The uninstaller cannot be placed at \"%1\"").arg(name)))
            << c.where << ": " << f.prompt.asked[0].message.toStdString();
        EXPECT_EQ(f.ui.quitCode, 3) << c.where;
    }
}

}  // namespace
