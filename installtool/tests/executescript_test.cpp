// The script runner and the installtool program: arguments reach scripts as text, never as
// shell syntax; failures come back with their texts and, from the tool, framed.
#include "ExecuteScript.h"
#include "ToolReply.h"
#include "ToolRequest.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// A script that records how many arguments it got and the first one, in the folder of $0.
const QByteArray kRecorder =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "printf '%s' \"$#\" > \"$here/count\"\n"
    "printf '%s' \"$1\" > \"$here/argument\"\n";

const QString kHostile = QStringLiteral("a b 'single' \"double\" $(touch pwned1) `touch pwned2` ; touch pwned3 & | > x\nline2 $HOME");

TEST(ExecuteScript, PassesTheParameterAsOneArgumentAndRunsNothingElse) {
    QTemporaryDir tmp;
    // The script's own path has the same characters in it.
    const QString dir = tmp.path() + QStringLiteral("/it's \"$(touch pwned0)\"; x");
    const QString script = dir + QStringLiteral("/record.sh");
    writeFile(script, kRecorder, 0755);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    const QString error = executeScript(ScriptRequest{script, kHostile});
    QDir::setCurrent(cwd);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(readFile(dir + QStringLiteral("/count")), "1");
    EXPECT_EQ(QString::fromUtf8(readFile(dir + QStringLiteral("/argument"))), kHostile);
    EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("pwned*")}).isEmpty());
    EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("pwned*")}).isEmpty());
}

TEST(ExecuteScript, ReportsStatusesAndRunsScriptsWithoutAnInterpreterLine) {
    QTemporaryDir tmp;
    struct Case {
        const char *name;
        QByteArray body;
        QString error;
    } cases[] = {
        {"ok.sh", "#!/bin/sh\nexit 0\n", QString()},
        {"one.sh", "#!/bin/sh\nexit 1\n", QStringLiteral("An error occurred executing script \"one.sh\". Error = 256")},
        {"three.sh", "#!/bin/sh\nexit 3\n", QStringLiteral("An error occurred executing script \"three.sh\". Error = 768")},
        {"plain.sh", "test \"$1\" = param\n", QString()},  // no "#!": /bin/sh runs it with its argument
        {"plain-fails.sh", "exit 2\n", QStringLiteral("An error occurred executing script \"plain-fails.sh\". Error = 512")},
    };
    for (const Case &c : cases) {
        const QString path = tmp.path() + QLatin1Char('/') + QString::fromLatin1(c.name);
        writeFile(path, c.body, 0755);
        EXPECT_EQ(executeScript(ScriptRequest{path, QStringLiteral("param")}), c.error) << c.name;
    }
    // A script that is missing or not executable is an error, with the shell's statuses for them
    // and the reason in words.
    EXPECT_EQ(executeScript(ScriptRequest{tmp.path() + QStringLiteral("/missing.sh"), QString()}),
              QStringLiteral("An error occurred executing script \"missing.sh\". Error = 32512 (the script is missing)"));
    writeFile(tmp.path() + QStringLiteral("/plain.txt"), "#!/bin/sh\nexit 0\n", 0644);
    EXPECT_EQ(executeScript(ScriptRequest{tmp.path() + QStringLiteral("/plain.txt"), QString()}),
              QStringLiteral("An error occurred executing script \"plain.txt\". Error = 32256 (the script is not executable)"));
}

// A failure carries the last line the script wrote; a "%2" in the name stays as it is; what the
// script wrote on both outputs is kept, in order.
TEST(ExecuteScript, FailuresCarryTheLastLineWrittenAndNamesStayAsTheyAre) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/check %2 %1.sh");
    writeFile(path, "#!/bin/sh\necho 'checking'\necho 'Needs 2 GB of memory' >&2\necho\nexit 1\n", 0755);
    const ScriptOutcome outcome = runScript(ScriptRequest{path, QString()});
    EXPECT_EQ(outcome.error, QStringLiteral("An error occurred executing script \"check %2 %1.sh\". Error = 256\nNeeds 2 GB of memory"));
    EXPECT_EQ(outcome.output, "checking\nNeeds 2 GB of memory\n\n");
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(lastOutputLine("a\n  b  \n\n \n"), QStringLiteral("b"));
    EXPECT_EQ(lastOutputLine(""), QString());
}

// A script that leaves a child running is done when the script is: the child holds nothing of ours.
TEST(ExecuteScript, AChildLeftRunningDoesNotHoldTheRunner) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/daemon.sh");
    writeFile(path, "#!/bin/sh\nsleep 25 &\necho started\n", 0755);
    QElapsedTimer timer;
    timer.start();
    const ScriptOutcome outcome = runScript(ScriptRequest{path, QString()});
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(outcome.error, QString());
    EXPECT_EQ(outcome.output, "started\n");
}

// The script sees standard input, output and error only: neither the runner's stop line nor a
// descriptor its process opened without close-on-exec (a file, a socket) reaches the script, so a
// script running with rights cannot read or write through them, nor keep them open.
TEST(ExecuteScript, TheScriptInheritsNoOtherDescriptor) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/fds.sh");
    // Lists the shell's own descriptors (ls runs as a child, so $$ is the script's shell; no
    // pipeline, whose pipe the shell would hold for a moment).
    writeFile(path, "#!/bin/sh\nls /proc/$$/fd\n", 0755);
    const int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a careless library opens
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_GE(leaked, 3);
    const ScriptOutcome outcome = runScript(ScriptRequest{path, QString()}, stop[0]);
    for (int fd : {leaked, stop[0], stop[1]})
        close(fd);
    EXPECT_EQ(outcome.error, QString());
    QList<QByteArray> fds = outcome.output.trimmed().split('\n');
    // dash keeps the script itself open on a high descriptor (10 and up); nothing else besides 0-2.
    fds.removeIf([](const QByteArray &fd) { return fd.toInt() >= 10; });
    EXPECT_EQ(fds, (QList<QByteArray>{"0", "1", "2"})) << outcome.output.constData();
}

// Stopping ends the script's whole process group, children included, within a few seconds.
// Whether `pid` is gone or a zombie (killed, not yet collected by its new parent) within 3 s.
bool endsSoon(pid_t pid) {
    QDeadlineTimer deadline(3000);
    for (;;) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (stat == "<missing>" || (close > 0 && stat.mid(close + 2, 1) == "Z"))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

TEST(ExecuteScript, StoppingEndsTheWholeProcessGroup) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/hang.sh");
    const QString pidFile = tmp.path() + QStringLiteral("/child");
    // The child ignores SIGTERM: only the group's SIGKILL ends it.
    writeFile(path, "#!/bin/sh\n(trap '' TERM; sleep 60) &\necho $! > \"$1\"\nsleep 60\n", 0755);
    int stop[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    std::thread stopper([&] {
        QThread::msleep(300);
        close(stop[1]);  // end-of-file stops it, as installtool's input closing does
    });
    QElapsedTimer timer;
    timer.start();
    const ScriptOutcome outcome = runScript(ScriptRequest{path, pidFile}, stop[0]);
    stopper.join();
    close(stop[0]);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.error, QStringLiteral("The script \"hang.sh\" was stopped."));
    const pid_t child = readFile(pidFile).trimmed().toInt();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(endsSoon(child));
}

struct ToolRun {
    int exitCode;
    QByteArray output;
};

ToolRun runTool(const QStringList &arguments) {
    QProcess p;
    p.start(QStringLiteral(INSTALLTOOL_PATH), arguments);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput()};
}

TEST(InstalltoolProgram, PerformsRequestsAndFramesEveryError) {
    QTemporaryDir tmp;
    writeFile(tmp.path() + QStringLiteral("/items/Thing/file"), "content");
    InstallRequest install;
    install.filePath = tmp.path() + QStringLiteral("/items/Thing");
    install.installTo = tmp.path() + QStringLiteral("/dest/sub");
    install.userID = getuid();
    install.groupID = getgid();
    ToolRun ok = runTool({toolRequestText(install)});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(toolReplyError(ok.output), std::nullopt);
    EXPECT_EQ(readFile(tmp.path() + QStringLiteral("/dest/sub/Thing/file")), "content");

    EXPECT_EQ(runTool({QStringLiteral("--check")}).exitCode, 0);

    install.filePath = tmp.path() + QStringLiteral("/items/Missing");
    ToolRun missing = runTool({toolRequestText(install)});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(toolReplyError(missing.output), QStringLiteral("Copying item at \"%1\" failed.\nError = File not found").arg(install.filePath));

    const QStringList refused[] = {
        {}, {QStringLiteral("{ garbage")},
        {QStringLiteral("{ \"Action Type\" = \"Install Item\"; \"File Path\" = relative; \"Install To\" = /tmp; }")},
        {QStringLiteral("a"), QStringLiteral("b")},
    };
    for (const QStringList &args : refused) {
        const ToolRun r = runTool(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(QLatin1Char(' ')).toStdString();
        const auto error = toolReplyError(r.output);
        ASSERT_TRUE(error) << r.output.toStdString();
        EXPECT_FALSE(error->isEmpty());
    }

    writeFile(tmp.path() + QStringLiteral("/fails.sh"), "#!/bin/sh\nexit 1\n", 0755);
    ToolRun script = runTool({toolRequestText(ScriptRequest{tmp.path() + QStringLiteral("/fails.sh"), QString()})});
    EXPECT_EQ(toolReplyError(script.output), QStringLiteral("An error occurred executing script \"fails.sh\". Error = 256"));
}

}  // namespace

namespace {

TEST(InstalltoolProgram, InstallsItemsWhosePathsLookLikeShellSyntax) {
    QTemporaryDir tmp;
    const QString odd = QStringLiteral("it's \"q\" $(touch pwned) ; touch pwned2 `id`\nline");
    writeFile(tmp.path() + QStringLiteral("/items/") + odd + QStringLiteral("/inner ") + odd, "x");
    InstallRequest install;
    install.filePath = tmp.path() + QStringLiteral("/items/") + odd;
    install.installTo = tmp.path() + QStringLiteral("/dest/") + odd;
    install.userID = getuid();
    install.groupID = getgid();
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    const ToolRun run = runTool({toolRequestText(install)});
    QDir::setCurrent(cwd);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(readFile(install.installTo + QLatin1Char('/') + odd + QStringLiteral("/inner ") + odd), "x");
    QStringList all;
    for (const QFileInfo &info : QDir(tmp.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        all << info.fileName();
    EXPECT_EQ(all, (QStringList{QStringLiteral("dest"), QStringLiteral("items")}));
}

}  // namespace
