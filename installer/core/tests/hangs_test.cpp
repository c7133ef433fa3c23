// Nothing a script does holds the installer: a child it leaves running does not hold the reply,
// a hanging script is stopped with its whole process group by Quit and by SIGTERM, and the
// password is asked off the main thread.
#include "InstallerTestSupport.h"
#include "TerminationSignals.h"
#include "SessionStream.h"
#include "ToolReply.h"
#include "UninstallRecord.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

const QString kTool = QStringLiteral(INSTALLTOOL_PATH);

bool endsSoon(pid_t pid) {
    QDeadlineTimer deadline(3000);
    for (;;) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z"))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

// A script that leaves a child running does not hold the reply; a tool that ends while a child
// of its own keeps its output open does not hold the caller either.
TEST(ToolReply, ReadUntilTheToolItselfHasEnded) {
    QTemporaryDir tmp;
    const QString script = tmp.path() + QStringLiteral("/daemon.sh");
    writeFile(script, "#!/bin/sh\nsleep 25 &\necho 'started the helper'\n", 0755);
    const QString leaky = tmp.path() + QStringLiteral("/leaky-tool");
    writeFile(leaky, "#!/bin/sh\nsleep 25 &\necho READY\nexit 4\n", 0755);
    ProcessLauncher launcher;
    struct Case {
        QString tool;
        QString error;
        QByteArray scriptOutput;
    } cases[] = {
        {kTool, QString(), "started the helper\n"},
        {leaky, QStringLiteral("installtool ended with status 4"), ""},
    };
    for (const Case &c : cases) {
        ToolTask task(c.tool, launcher, true);
        QElapsedTimer timer;
        timer.start();
        const ToolTask::Outcome outcome = task.executeTool(toolRequestText(ScriptRequest{script, QString()}), -1);
        EXPECT_LT(timer.elapsed(), 5000) << c.tool.toStdString();
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.scriptOutput, c.scriptOutput);
    }
}

// A stop ends the request being run, a script with its whole group, and the session stays for
// the next request (the uninstaller after a stopped install): the same tool, no second question.
// Only abandon() (the installer going away) stops waiting for a tool that does not answer.
TEST(ToolReply, AStopEndsTheRequestAndTheSessionGoesOn) {
    QTemporaryDir tmp;
    const QString script = tmp.path() + QStringLiteral("/hang.sh");
    const QString pidFile = tmp.path() + QStringLiteral("/child");
    writeFile(script, "#!/bin/sh\n(trap '' TERM; sleep 60) &\necho $! > \"$1\"\nsleep 60\n", 0755);
    writeFile(tmp.path() + QStringLiteral("/items/A"), "a");
    ProcessLauncher launcher;
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    std::thread stopper([&] {
        QThread::msleep(500);
        const char byte = 0;
        EXPECT_EQ(write(stop[1], &byte, 1), 1);
    });
    QElapsedTimer timer;
    timer.start();
    ToolTask task(kTool, launcher, true);
    const ToolTask::Outcome outcome = task.executeTool(toolRequestText(ScriptRequest{script, pidFile}), stop[0]);
    stopper.join();
    EXPECT_LT(timer.elapsed(), 6000);
    EXPECT_EQ(outcome.error, QStringLiteral("The script \"hang.sh\" was stopped."));
    const pid_t child = readFile(pidFile).trimmed().toInt();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(endsSoon(child));
    // The stop line still holds its byte: it stopped that request only.
    char drained;
    EXPECT_EQ(read(stop[0], &drained, 1), 1);
    InstallRequest next;
    next.filePath = tmp.path() + QStringLiteral("/items/A");
    next.installTo = tmp.path() + QStringLiteral("/dest");
    EXPECT_EQ(task.executeTool(toolRequestText(next), stop[0]).error, QString());
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + QStringLiteral("/dest/A")));
    EXPECT_EQ(task.sessionsStarted(), 1);
    close(stop[0]);
    close(stop[1]);

    const QString deaf = tmp.path() + QStringLiteral("/deaf-tool");
    writeFile(deaf, "#!/bin/sh\necho READY\nexec sleep 60\n", 0755);
    ToolTask deafTask(deaf, launcher, true);
    std::thread leaver([&] {
        QThread::msleep(300);
        deafTask.abandon();
    });
    timer.restart();
    EXPECT_EQ(deafTask.executeTool(toolRequestText(ScriptRequest{script, pidFile})).error, QStringLiteral("installtool was stopped"));
    EXPECT_LT(timer.elapsed(), 3000);
    leaver.join();
}

QVariantMap hangingScript(ControllerFixture &f) {
    f.package.writeItem(QStringLiteral("hang.sh"), "#!/bin/sh\necho waiting\nsleep 60\n", 0755);
    f.package.writeItem(QStringLiteral("Item"));
    return {{QStringLiteral("Action List"), QVariantList{
        action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("Item")},
                                               {QStringLiteral("Install To"), f.package.dest()}}),
        action(QStringLiteral("Execute Script"), {{QStringLiteral("File Path"), QStringLiteral("hang.sh")}})}}};
}

// Quit in the window (confirmed), terminateNow and a real SIGTERM each end a hanging script and
// the installer within a few seconds, logged as terminated.
TEST(Quitting, AHangingScriptIsEndedByQuitAndBySignals) {
    enum How { Quit, Terminate, Signal };
    for (How how : {Quit, Terminate, Signal}) {
        ControllerFixture f;
        f.start(hangingScript(f));
        f.controller->nextStepAction();  // from the welcome step
        ASSERT_TRUE(waitUntil([&] { return f.currentType() == kExecuteScriptType; }));
        QThread::msleep(200);  // the script is running
        std::optional<TerminationSignals> signals_;
        QElapsedTimer timer;
        timer.start();
        if (how == Quit) {
            f.controller->applicationShouldTerminate();  // the confirmation answers "Quit"
            ASSERT_EQ(f.prompt.asked.size(), 1);
            EXPECT_EQ(f.prompt.asked[0].kind, AlertRequest::Kind::QuitConfirmation);
        } else if (how == Terminate) {
            f.controller->terminateNow();
        } else {
            signals_.emplace([&] { f.controller->terminateNow(); });
            raise(SIGTERM);
        }
        ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); }, 8000)) << how;
        EXPECT_LT(timer.elapsed(), 5000) << how;
        const QString log = f.package.log();
        EXPECT_TRUE(log.trimmed().section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("Installation terminated on "))) << log.toStdString();
        EXPECT_NE(*f.ui.quitCode, 0);
        // The controller goes away at once: the server thread is not held by the script either.
        timer.restart();
        f.controller.reset();
        EXPECT_LT(timer.elapsed(), 3000);
    }
}

// A launch script that hangs runs on the server thread: start() returns, and Quit or SIGTERM end
// it with its whole process group; nothing was installed, so no uninstaller is put in.
TEST(Quitting, AHangingLaunchScriptIsEndedWithItsGroup) {
    for (const bool bySignal : {false, true}) {
        ControllerFixture f;
        const QString pidFile = f.package.path() + QStringLiteral("/child");
        writeFile(f.package.path() + QStringLiteral("/Resources/launchscript.sh"),
                  "#!/bin/sh\n(trap '' TERM; sleep 60) &\necho $! > \"$1\"\nsleep 60\n", 0755);
        writeFile(f.package.path() + QStringLiteral("/Resources/Remove Me/uninstall"), "#!/bin/sh\n", 0755);
        f.package.writeScript({{QStringLiteral("Installer Launch Parameter"), pidFile},
                               {QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
                               {QStringLiteral("Uninstaller Name"), f.package.dest() + QStringLiteral("/Remove Me")}});
        f.make();
        std::optional<TerminationSignals> signals_;
        if (bySignal)  // installed before start(), as the installer does
            signals_.emplace([&] { f.controller->terminateNow(); });
        ASSERT_TRUE(f.controller->start());
        ASSERT_TRUE(waitUntil([&] { return !readFile(pidFile).trimmed().isEmpty(); }));
        const pid_t child = readFile(pidFile).trimmed().toInt();
        if (bySignal)
            raise(SIGTERM);
        else
            f.controller->applicationShouldTerminate();
        ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); }, 8000)) << bySignal;
        EXPECT_NE(*f.ui.quitCode, 0);
        EXPECT_TRUE(endsSoon(child));
        EXPECT_TRUE(f.prompt.asked.isEmpty());  // nothing to confirm: nothing was being installed
        EXPECT_FALSE(QFileInfo::exists(f.package.dest() + QStringLiteral("/Remove Me")));
        EXPECT_TRUE(f.package.log().trimmed().section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("Installation terminated on ")));
    }
}

// A stop while the tool is busy with a large item: the installer waits for that request's reply,
// however late, and only then sends the uninstaller to the same tool, so its record is written
// from a journal nobody appends to any more. Never a second tool for the run.
TEST(Quitting, AStopDuringALargeItemWaitsForTheToolBeforeTheUninstaller) {
    // Replies to a STOP only after 4.5 s, longer than the installer ever gave a tool.
    struct SlowTool : ThreadTool {
        std::mutex mutex;
        QStringList seenList;  // what the tool received, in order; written by its thread
        void note(const QString &what) {
            std::lock_guard lock(mutex);
            seenList << what;
        }
        QStringList seen() {
            std::lock_guard lock(mutex);
            return seenList;
        }
        SlowTool() {
            serve([this](const SessionMessage &m, const Reply &say) {
                if (m.kind == SessionMessage::Kind::Stop) {
                    note(QStringLiteral("stop"));
                    QThread::msleep(4500);
                    note(QStringLiteral("stopped"));
                    say(sessionReply(frameToolError(QStringLiteral("The installation was stopped."))));
                    return;
                }
                const auto request = parseToolRequest(QString::fromUtf8(m.payload));
                if (request && std::holds_alternative<EndRunRequest>(*request)) {
                    note(QStringLiteral("end of the run"));
                    say(sessionReply(""));
                    return;
                }
                const auto *install = request ? std::get_if<InstallRequest>(&*request) : nullptr;
                note(install && install->isUninstaller ? QStringLiteral("uninstaller") : QStringLiteral("item"));
                if (install && install->isUninstaller)
                    say(sessionReply(""));
            });
        }
        ~SlowTool() override { finish(); }
    };
    ControllerFixture f;
    SlowTool *tool = nullptr;
    f.launcher.startEach(tool);
    f.package.writeItem(QStringLiteral("Big"));
    writeFile(f.package.path() + QStringLiteral("/Resources/Remove Me/uninstall"), "#!/bin/sh\n", 0755);
    f.start({{QStringLiteral("Require Authentication"), QStringLiteral("TRUE")},
             {QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
             {QStringLiteral("Uninstaller Name"), f.package.dest() + QStringLiteral("/Remove Me")},
             {QStringLiteral("Action List"), QVariantList{
                 action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("Big")},
                                                         {QStringLiteral("Install To"), f.package.dest()}})}}});
    f.controller->nextStepAction();
    ASSERT_TRUE(waitUntil([&] { return tool && tool->seen().size() == 1; }));
    f.controller->terminateNow();
    ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); }, 15000));
    EXPECT_EQ(tool->seen(), (QStringList{QStringLiteral("item"), QStringLiteral("stop"), QStringLiteral("stopped"),
                                         QStringLiteral("uninstaller"), QStringLiteral("end of the run")}));
    EXPECT_EQ(f.launcher.starts(), 1);
    EXPECT_TRUE(f.package.log().contains(QStringLiteral("The installation was stopped.")));
}

// The quit waits for the tool to remove the run's journal, but a stop (a signal, or Quit again)
// while it waits quits at once: a tool that never answers cannot keep the installer open.
TEST(Quitting, AToolThatNeverEndsTheRunDoesNotHoldTheQuit) {
    // Installs are done at once; the end of the run is never answered.
    struct MuteAtTheEnd : ThreadTool {
        std::atomic<bool> endAsked{false};
        MuteAtTheEnd() {
            serve([this](const SessionMessage &m, const Reply &say) {
                const auto request = parseToolRequest(QString::fromUtf8(m.payload));
                if (request && std::holds_alternative<EndRunRequest>(*request))
                    endAsked = true;
                else if (m.kind == SessionMessage::Kind::Request)
                    say(sessionReply(""));
            });
        }
        ~MuteAtTheEnd() override { finish(); }
    };
    for (const bool bySignal : {true, false}) {
        ControllerFixture f;
        MuteAtTheEnd *tool = nullptr;
        f.launcher.startEach(tool);
        f.package.writeItem(QStringLiteral("App"));
        f.prompt.holdKinds = {AlertRequest::Kind::Finished};
        f.start({{QStringLiteral("Require Authentication"), QStringLiteral("TRUE")},
                 {QStringLiteral("Action List"), QVariantList{
                     action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("App")},
                                                             {QStringLiteral("Install To"), f.package.dest()}})}}});
        f.controller->nextStepAction();
        ASSERT_TRUE(waitUntil([&] { return f.currentType() == kFinishedType; })) << bySignal;
        f.controller->applicationShouldTerminate();
        ASSERT_TRUE(waitUntil([&] { return tool && tool->endAsked.load(); })) << bySignal;
        waitUntil([] { return false; }, 200);
        EXPECT_FALSE(f.ui.quitCode.has_value()) << bySignal;  // waiting for the tool's answer
        if (bySignal)
            f.controller->terminateNow();
        else
            f.controller->applicationShouldTerminate();
        ASSERT_TRUE(f.ui.quitCode.has_value()) << bySignal;
        EXPECT_EQ(*f.ui.quitCode, 0) << bySignal;  // everything was installed
        EXPECT_TRUE(f.package.log().trimmed().section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("Installation finished on ")));
    }
}

// What a script writes goes to the log, not to the terminal.
TEST(ScriptStep, ItsOutputGoesToTheLog) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("talk.sh"), "#!/bin/sh\necho 'hello from the script'\necho 'and its error' >&2\n", 0755);
    f.start({{QStringLiteral("Action List"), QVariantList{
        action(QStringLiteral("Execute Script"), {{QStringLiteral("File Path"), QStringLiteral("talk.sh")}})}}});
    f.controller->nextStepAction();
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == kFinishedType; }));
    EXPECT_TRUE(f.package.log().contains(QStringLiteral("Output of \"talk.sh\":\nhello from the script\nand its error")));
}

// The password question runs on the server thread when the installation starts; meanwhile the
// main thread goes on and the buttons are disabled; a refusal and a missing agent each say so.
TEST(Authorization, AskedOffTheMainThreadWithTheButtonsDisabled) {
    struct Case {
        int status;
        QByteArray errors;
        AuthorizationFailure failure;
    } cases[] = {
        {0, "", AuthorizationFailure::None},
        {127, "Error executing command as another user: No authentication agent found.\n", AuthorizationFailure::NoAgent},
        {127, "Error creating textual authentication agent: Error opening current controlling terminal for the process "
              "(`/dev/tty'): No such device or address\n", AuthorizationFailure::NoAgent},
        {127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n", AuthorizationFailure::Refused},
        {126, "Error executing command as another user: Request dismissed\n", AuthorizationFailure::Refused},
    };
    for (const Case &c : cases) {
        ControllerFixture f;
        f.toolRunsAsRoot = false;
        std::atomic<bool> release{false};
        std::atomic<QThread *> askedOn{nullptr};
        f.launcher.answer = [&](const QString &, const QStringList &) -> std::unique_ptr<ToolProcess> {
            askedOn = QThread::currentThread();
            if (c.status == 0) {
                while (!release)
                    QThread::msleep(5);
                return std::make_unique<InProcessTool>();
            }
            return std::make_unique<ScriptedTool>("", c.status << 8, c.errors, &release);
        };
        f.package.writeItem(QStringLiteral("Item"));
        f.start({{QStringLiteral("Require Authentication"), QStringLiteral("TRUE")},
                 {QStringLiteral("Action List"), QVariantList{action(QStringLiteral("Display Read Me")),
                     action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("Item")},
                                                             {QStringLiteral("Install To"), f.package.dest()}})}}});
        f.controller->windowDidBecomeMain();
        QCoreApplication::processEvents();
        EXPECT_EQ(askedOn.load(), nullptr);  // not when the window opens, nor at the read me
        f.controller->nextStepAction();  // Install: returns while the question is open
        ASSERT_TRUE(waitUntil([&] { return askedOn.load() != nullptr; }));
        EXPECT_NE(askedOn.load(), QThread::currentThread());
        EXPECT_TRUE(f.controller->authorizing());
        EXPECT_TRUE(f.ui.waitingForPassword);
        EXPECT_FALSE(f.ui.controls.nextEnabled);
        EXPECT_FALSE(f.ui.controls.previousEnabled);
        release = true;
        ASSERT_TRUE(waitUntil([&] { return !f.controller->authorizing(); }));
        EXPECT_FALSE(f.ui.waitingForPassword);
        EXPECT_EQ(f.controller->didAuthenticate(), c.failure == AuthorizationFailure::None);
        if (c.failure == AuthorizationFailure::None) {
            ASSERT_TRUE(waitUntil([&] { return f.currentType() == kFinishedType; }));
            EXPECT_TRUE(QFileInfo::exists(f.package.dest() + QStringLiteral("/Item")));
            for (const AlertRequest &a : f.prompt.asked)
                EXPECT_NE(a.kind, AlertRequest::Kind::Authorization);
        } else {
            EXPECT_TRUE(f.ui.controls.nextEnabled);
            EXPECT_EQ(f.currentType(), kDisplayReadMeType);
            ASSERT_EQ(f.prompt.asked.size(), 1);
            EXPECT_EQ(f.prompt.asked[0].kind, AlertRequest::Kind::Authorization);
            EXPECT_EQ(f.prompt.asked[0].message, authorizationFailureText(c.failure));
        }
        EXPECT_EQ(f.launcher.starts(), 1);
    }
    EXPECT_NE(authorizationFailureText(AuthorizationFailure::NoAgent), authorizationFailureText(AuthorizationFailure::Refused));
}

// A package whose copies for root keep their set-id bits and write access for others says so
// before the password is typed (the waiting window, the log); the copies then keep them. Any
// other package's copies for root lose them, and the log says so for each, through the tool.
TEST(Authorization, APackageKeepingSpecialModesSaysSoBeforeThePasswordIsAsked) {
    if (geteuid() != 0)
        GTEST_SKIP() << "root-owned copies need root";
    for (const bool keep : {true, false}) {
        ControllerFixture f;
        f.toolRunsAsRoot = false;  // asked through pkexec (the launcher starts the tool in this process)
        f.package.writeItem(QStringLiteral("helper"), "#!/bin/sh\n", 04755);
        f.start({{QStringLiteral("Require Authentication"), QStringLiteral("TRUE")},
                 {QStringLiteral("Keep Special Modes"), keep ? QStringLiteral("TRUE") : QStringLiteral("FALSE")},
                 {QStringLiteral("Action List"), QVariantList{
                     action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("helper")},
                                                             {QStringLiteral("Install To"), f.package.dest()}})}}});
        const QString caution = f.controller->authorizationCaution();
        EXPECT_EQ(caution.isEmpty(), !keep);
        f.controller->nextStepAction();
        ASSERT_TRUE(waitUntil([&] { return f.currentType() == kFinishedType; })) << keep;
        EXPECT_EQ(f.ui.cautions, QStringList{caution}) << keep;
        EXPECT_EQ(f.launcher.starts(), 1);
        const QString log = f.package.log();
        const QString installedLine = QStringLiteral("\"helper\" at \"%1\" was installed.").arg(f.package.dest());
        ASSERT_TRUE(log.contains(installedLine)) << log.toStdString();
        struct stat st;
        ASSERT_EQ(lstat(QFile::encodeName(f.package.dest() + QStringLiteral("/helper")).constData(), &st), 0);
        if (keep) {
            EXPECT_TRUE(caution.contains(QStringLiteral("set-user-ID")));
            EXPECT_TRUE(caution.contains(QStringLiteral("other users may change")));
            EXPECT_LT(log.indexOf(caution), log.indexOf(installedLine)) << log.toStdString();  // said before it was asked
            EXPECT_EQ(st.st_mode & 07777, 04755u);
        } else {
            EXPECT_EQ(st.st_mode & 07777, 0755u);
            EXPECT_TRUE(log.contains(QStringLiteral("lost its set-user-ID bit (mode 0755 instead of 4755)"))) << log.toStdString();
        }
    }
    // Without rights nothing belongs to root, so there is nothing to say.
    ControllerFixture f;
    f.start({{QStringLiteral("Keep Special Modes"), QStringLiteral("TRUE")}});
    EXPECT_EQ(f.controller->authorizationCaution(), QString());
}

// The uninstaller is installed before the finish alert, so the alert tells of its failure.
TEST(Finishing, TheUninstallerGoesInBeforeTheFinishAlert) {
    for (const bool present : {true, false}) {
        ControllerFixture f;
        f.package.writeItem(QStringLiteral("App"));
        if (present)
            writeFile(f.package.path() + QStringLiteral("/Resources/Remove Me/uninstall"), "#!/bin/sh\n", 0755);
        f.prompt.holdKinds = {AlertRequest::Kind::Finished};
        f.start({{QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
                 {QStringLiteral("Uninstaller Name"), f.package.dest() + QStringLiteral("/Remove Me")},
                 {QStringLiteral("Action List"), QVariantList{
                     action(QStringLiteral("Install Item"), {{QStringLiteral("File Path"), QStringLiteral("App")},
                                                             {QStringLiteral("Install To"), f.package.dest()}})}}});
        f.controller->nextStepAction();
        ASSERT_TRUE(waitUntil([&] { return !f.prompt.asked.isEmpty(); }));
        ASSERT_EQ(f.prompt.asked.size(), 1);
        EXPECT_EQ(f.prompt.asked[0].kind, AlertRequest::Kind::Finished);
        EXPECT_TRUE(f.controller->uninstallerInstalled());
        if (present) {
            EXPECT_EQ(f.prompt.asked[0].message, QStringLiteral("The installation has successfully finished."));
            // It says where the software went and where its uninstaller is.
            EXPECT_EQ(f.prompt.asked[0].details, QStringLiteral("Installed:\n  %1/App\nTo remove it, open the uninstaller at %1/Remove Me.")
                                                     .arg(f.package.dest()));
            const auto record = UninstallRecord::fromData(readFile(UninstallRecord::pathIn(f.package.dest() + QStringLiteral("/Remove Me"))));
            ASSERT_TRUE(record);
            EXPECT_EQ(record->fileList, QStringList{f.package.dest() + QStringLiteral("/App")});
        } else {
            EXPECT_EQ(f.prompt.asked[0].details, QStringLiteral("Installed:\n  %1/App").arg(f.package.dest()));
            EXPECT_EQ(f.prompt.asked[0].style, AlertRequest::Style::Critical);
            EXPECT_TRUE(f.prompt.asked[0].message.startsWith(QStringLiteral("The installation finished with errors.")));
        }
        // Quit then ends at once: nothing is left to install.
        f.prompt.pending(0);
        ASSERT_TRUE(f.ui.quitCode.has_value());
        EXPECT_EQ(*f.ui.quitCode, present ? 0 : 1);
    }
}

}  // namespace
