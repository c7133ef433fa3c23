// The script runner and the installtool program: arguments reach scripts as text, never as
// shell syntax; failures come back with their texts and, from the tool, framed.
#include "ExecuteScript.h"
#include "ToolReply.h"
#include "ToolRequest.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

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
    // A script that is missing or not executable is an error, with exec's failure status.
    EXPECT_EQ(executeScript(ScriptRequest{tmp.path() + QStringLiteral("/missing.sh"), QString()}),
              QStringLiteral("An error occurred executing script \"missing.sh\". Error = 32512"));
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
