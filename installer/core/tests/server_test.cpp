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
    RecordingLauncher launcher;
    launcher.answer = [](const QString &, const QStringList &) {
        return ToolLauncher::Result{true, 0, "<INSTALL_ERROR>An error occurred executing script \"s.sh\". Error = 256</INSTALL_ERROR>", 1 << 8, {}, false};
    };
    ToolTask tool(QStringLiteral("/pkg/installtool"), launcher, true);
    RecordingHost host;
    {
        InstallServer server(host, &tool, std::chrono::milliseconds(0));
        server.doScriptThread(ScriptRequest{QStringLiteral("/pkg/s.sh"), QStringLiteral("a b")});
        ASSERT_TRUE(waitUntil([&] { return host.events.size() == 2; }));
    }
    EXPECT_EQ(host.events, (QStringList{QStringLiteral("error: An error occurred executing script \"s.sh\". Error = 256"),
                                        QStringLiteral("script")}));
    ASSERT_EQ(launcher.runs.size(), 1);
    EXPECT_EQ(launcher.runs[0].value(1), QStringLiteral("--watch-stdin"));
    const auto request = parseToolRequest(launcher.runs[0].value(2));
    ASSERT_TRUE(request && std::holds_alternative<ScriptRequest>(*request));
    EXPECT_EQ(std::get<ScriptRequest>(*request).scriptParameter, QStringLiteral("a b"));
}

}  // namespace
