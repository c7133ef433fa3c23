// The install server: requests run one at a time in the order sent, and their messages reach the
// host on the main thread in that order.
#include "InstallerTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

struct RecordingHost : InstallServerHost {
    QStringList events;
    QList<QThread *> threads;
    void note(const QString &e) {
        events << e;
        threads << QThread::currentThread();
    }
    void logInstall(const QString &entry) override { note(QStringLiteral("log: ") + entry); }
    void logError(const QString &entry) override { note(QStringLiteral("error: ") + entry); }
    void installThreadFinished(const QString &path, bool installed) override {
        note(QStringLiteral("installed %1 %2").arg(path).arg(installed));
    }
    void installThreadFinishedWithUninstaller() override { note(QStringLiteral("uninstaller")); }
    void scriptThreadFinished() override { note(QStringLiteral("script")); }
    void launchScriptFinished(const QString &error) override { note(QStringLiteral("launch: ") + error); }
    QStringList progress;  // "destination bytes"
    void installProgress(const QString &destination, qint64 done) override { progress << QStringLiteral("%1 %2").arg(destination).arg(done); }
};

TEST(InstallServer, RunsRequestsInOrderAndReportsOnTheMainThread) {
    QTemporaryDir tmp;
    const QString t = tmp.path();
    writeFile(t + QStringLiteral("/items/A"), "a");
    // The script sees A installed (it ran after the first request) and leaves its own mark.
    writeFile(t + QStringLiteral("/check.sh"), "#!/bin/sh\ntest -f \"$1/A\" && touch \"$1/script-ran\"\n", 0755);
    RecordingHost host;
    {
        InstallServer server(host, nullptr, std::chrono::milliseconds(0));
        InstallRequest a;
        a.filePath = t + QStringLiteral("/items/A");
        a.installTo = t + QStringLiteral("/dest");
        server.doInstallThread(a);
        server.doScriptThread(ScriptRequest{t + QStringLiteral("/check.sh"), t + QStringLiteral("/dest")});
        InstallRequest missing = a;
        missing.filePath = t + QStringLiteral("/items/Missing");
        missing.isUninstaller = true;
        server.doInstallThread(missing);
        ASSERT_TRUE(waitUntil([&] { return host.events.size() == 5; }));
    }
    EXPECT_EQ(host.events, (QStringList{
        QStringLiteral("log: \"A\" at \"%1/dest\" was installed.").arg(t),
        QStringLiteral("installed %1/dest/A 1").arg(t),
        QStringLiteral("script"),
        QStringLiteral("error: Error installing \"Missing\" to \"%1/dest\".\n\tError = Copying item at \"%1/items/Missing\" failed.\nError = File not found").arg(t),
        QStringLiteral("uninstaller"),
    }));
    EXPECT_TRUE(QFileInfo::exists(t + QStringLiteral("/dest/script-ran")));
    for (QThread *thread : host.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(InstallServer, GoesThroughTheToolWhenGivenOne) {
    QTemporaryDir tmp;
    const QString t = tmp.path();
    writeFile(t + QStringLiteral("/s.sh"), "#!/bin/sh\n[ \"$1\" = 'a b' ] && exit 1\n", 0755);
    writeFile(t + QStringLiteral("/items/A"), QByteArray(300000, 'a'));
    RecordingLauncher launcher;
    ToolTask tool(QStringLiteral("/pkg/installtool"), launcher, true);
    RecordingHost host;
    {
        InstallServer server(host, &tool, std::chrono::milliseconds(0));
        server.doScriptThread(ScriptRequest{t + QStringLiteral("/s.sh"), QStringLiteral("a b")});
        InstallRequest a;
        a.filePath = t + QStringLiteral("/items/A");
        a.installTo = t + QStringLiteral("/dest");
        server.doInstallThread(a);
        // The launch script never goes through the tool.
        server.doLaunchScriptThread(ScriptRequest{t + QStringLiteral("/s.sh"), QStringLiteral("a b")});
        ASSERT_TRUE(waitUntil([&] { return host.events.size() == 5; }));
    }
    EXPECT_EQ(host.events, (QStringList{QStringLiteral("error: An error occurred executing script \"s.sh\". Error = 256"),
                                        QStringLiteral("script"),
                                        QStringLiteral("log: \"A\" at \"%1/dest\" was installed.").arg(t),
                                        QStringLiteral("installed %1/dest/A 1").arg(t),
                                        QStringLiteral("launch: An error occurred executing script \"s.sh\". Error = 256")}));
    // One tool for everything that went through it; the copy reported its progress from there.
    EXPECT_EQ(launcher.runs, (QList<QStringList>{{QStringLiteral("/pkg/installtool"), QStringLiteral("--session")}}));
    ASSERT_FALSE(host.progress.isEmpty());
    EXPECT_EQ(host.progress.first(), QStringLiteral("%1/dest/A 0").arg(t));
}

}  // namespace
