// Installs and scripts through the install server, the replace rules, the log, the uninstaller
// record, finishing and quitting, and running installtool.
#include "InstallerTestSupport.h"
#include "InstallFile.h"
#include "SessionStream.h"
#include "UninstallRecord.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>

namespace {

const QString kInstall = QStringLiteral("Install Item");

struct InstallCase {
    const char *name;
    const char *replace;     // nullptr: no "Replace" key
    bool destinationExists;
    bool itemNewer;
    std::optional<int> answer;  // "Ask User": 0 Replace, 1 Don't Replace
    bool installs;
    const char *logLine;     // what the log says about the item
};

TEST(InstallStep, AppliesTheReplaceRulesLogsAndRecordsOnlyWhatItWrote) {
    const InstallCase cases[] = {
        {"missing destination", "Never", false, false, {}, true, "\"Item\" at \"%1\" was installed."},
        {"always", "Always", true, false, {}, true, "\"Item\" at \"%1\" was installed."},
        {"never", "Never", true, true, {}, false, "\"Item\" at \"%1\" already exists and was not replaced."},
        {"ask, replace", "Ask User", true, false, 0, true, "\"Item\" at \"%1\" was installed."},
        {"ask, keep", "Ask User", true, true, 1, false, "\"Item\" at \"%1\" already exists and was not replaced."},
        {"if newer, newer item", "If Newer", true, true, {}, true, "\"Item\" at \"%1\" was installed."},
        {"if newer, older item", "If Newer", true, false, {}, false, "\"Item\" at \"%1\" is newer was not replaced."},
        {"no replace key is if newer", nullptr, true, false, {}, false, "\"Item\" at \"%1\" is newer was not replaced."},
        {"unknown replace is if newer", "Sometimes", true, true, {}, true, "\"Item\" at \"%1\" was installed."},
    };
    for (const InstallCase &c : cases) {
        ControllerFixture f;
        f.package.writeItem(QStringLiteral("Item/file"), "new");
        const QString destination = f.package.dest() + QStringLiteral("/Item");
        if (c.destinationExists) {
            writeFile(destination + QStringLiteral("/file"), "old");
            const struct timespec older[2] = {{1000, 0}, {1000, 0}}, newer[2] = {{2000000000, 0}, {2000000000, 0}};
            utimensat(AT_FDCWD, QFile::encodeName(destination).constData(), c.itemNewer ? older : newer, 0);
        }
        if (c.answer)
            f.prompt.answers[AlertRequest::Kind::Replace] = {*c.answer};
        f.prompt.holdKinds = {AlertRequest::Kind::Finished};
        QVariantMap install{{QStringLiteral("File Path"), QStringLiteral("Item")},
                            {QStringLiteral("Install To"), QStringLiteral("%INSTALLER_ITEMS%/../../../dest//")}};
        if (c.replace)
            install.insert(QStringLiteral("Replace"), QString::fromLatin1(c.replace));
        writeFile(f.package.path() + QStringLiteral("/Resources/Remove Me/uninstall"), "#!/bin/sh\n", 0755);
        f.package.writeScript({{QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
                               {QStringLiteral("Uninstaller Name"), f.package.tmp.path() + QStringLiteral("/Remove Me")},
                               {QStringLiteral("Action List"), QVariantList{action(kInstall, install)}}});
        f.make();
        ASSERT_TRUE(f.controller->start());
        f.controller->nextStepAction();  // from the welcome step
        // The finish alert comes once the uninstaller is in place.
        ASSERT_TRUE(waitUntil([&] {
            return f.currentType() == 103 && !f.prompt.asked.isEmpty() && f.prompt.asked.last().kind == AlertRequest::Kind::Finished;
        })) << c.name;
        EXPECT_EQ(readFile(destination + QStringLiteral("/file")), c.installs ? "new" : "old") << c.name;
        EXPECT_TRUE(f.package.log().contains(QString::fromLatin1(c.logLine).arg(f.package.dest()))) << c.name << "\n"
                                                                                                     << f.package.log().toStdString();
        EXPECT_EQ(f.controller->uninstallerFileList(), c.installs ? QStringList{destination} : QStringList{}) << c.name;
        EXPECT_EQ(f.controller->installHadError(), false) << c.name;
        if (c.answer) {
            ASSERT_EQ(f.prompt.asked.size(), 2);  // the question, then the finish alert
            EXPECT_EQ(f.prompt.asked[0].message, QStringLiteral("The folder \"%1\" already exists. Replace it? (All contents of this folder will be replaced also.)").arg(destination));
            EXPECT_EQ(f.prompt.asked[0].buttons, (QStringList{QStringLiteral("Replace"), QStringLiteral("Don't Replace")}));
            EXPECT_EQ(f.prompt.asked[0].style, AlertRequest::Style::Warning);  // a routine question
        }
    }
}

TEST(InstallStep, AskUserOnAFileUsesTheFileWording) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("tool"));
    writeFile(f.package.dest() + QStringLiteral("/tool"), "old");
    f.prompt.holdBack = true;
    f.start({{QStringLiteral("Action List"), QVariantList{action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("tool")},
        {QStringLiteral("Install To"), f.package.dest()}, {QStringLiteral("Replace"), QStringLiteral("Ask User")}})}}});
    f.controller->nextStepAction();
    ASSERT_EQ(f.prompt.asked.size(), 1);
    EXPECT_EQ(f.prompt.asked[0].message, QStringLiteral("The file \"%1/tool\" already exists. Replace it?").arg(f.package.dest()));
    EXPECT_EQ(f.ui.controls.nextEnabled, false);
}

TEST(InstallStep, EmptyDestinationAndFailuresAreLoggedAsErrorsAndTheInstallerGoesOn) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("Good"));
    writeFile(f.package.tmp.path() + QStringLiteral("/blocker"), "a file where a folder should be");
    f.start({{QStringLiteral("Action List"), QVariantList{
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Good")}}),  // no "Install To"
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Other")}, {QStringLiteral("Install To"), QStringLiteral("opt/relative")}}),
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Missing")}, {QStringLiteral("Install To"), f.package.dest()}}),
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Good")},
                          {QStringLiteral("Install To"), f.package.tmp.path() + QStringLiteral("/blocker/sub")}}),
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Good")}, {QStringLiteral("Install To"), f.package.dest()}})}}});
    f.prompt.holdBack = true;
    f.controller->nextStepAction();
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == 103; }));
    const QString log = f.package.log();
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid install path for Good\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid install path for Other\n")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("opt/relative")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error installing \"Missing\" to \"%1\".\n\tError = Copying item at \"%2/Missing\" failed.\nError = File not found\n")
                                 .arg(f.package.dest(), f.package.items())));
    EXPECT_TRUE(log.contains(QStringLiteral("Error installing \"Good\" to \"%1/blocker/sub\".\n\tError = Could not create directory %1/blocker/sub\".\nError = Not a directory\n")
                                 .arg(f.package.tmp.path())));
    EXPECT_TRUE(log.contains(QStringLiteral("\"Good\" at \"%1\" was installed.\n").arg(f.package.dest())));
    EXPECT_TRUE(f.controller->installHadError());
    ASSERT_EQ(f.prompt.asked.size(), 1);
    EXPECT_EQ(f.prompt.asked[0].kind, AlertRequest::Kind::Finished);
    EXPECT_EQ(f.prompt.asked[0].style, AlertRequest::Style::Critical);
    EXPECT_EQ(f.prompt.asked[0].message, QStringLiteral("The installation finished with errors. Check the installation log at %1 for more details.")
                                             .arg(f.controller->installLogPath()));
    EXPECT_EQ(f.prompt.asked[0].buttons, (QStringList{QStringLiteral("Quit"), QStringLiteral("Continue")}));
    f.prompt.pending(1);  // Continue: stays on the last step
    EXPECT_FALSE(f.ui.quitCode);
    EXPECT_EQ(f.ui.controls.nextTitle, QStringLiteral("Quit"));
}

TEST(ScriptStep, RunsWithTheSubstitutedParameterAndLogsAFailure) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("record.sh"), "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/argument\"\n", 0755);
    f.package.writeItem(QStringLiteral("fail.sh"), "#!/bin/sh\nexit 1\n", 0755);
    f.start({{QStringLiteral("Action List"), QVariantList{
        action(QStringLiteral("Execute Script"), {{QStringLiteral("File Path"), QStringLiteral("record.sh")},
                                                  {QStringLiteral("Script Parameter"), QStringLiteral("%INSTALL_VOLUME%tmp/it's $(x); `y`")}}),
        action(QStringLiteral("Execute Script"), {{QStringLiteral("File Path"), QStringLiteral("fail.sh")}})}}});
    f.prompt.holdBack = true;
    f.controller->nextStepAction();
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == 103; }));
    EXPECT_EQ(readFile(f.package.items() + QStringLiteral("/argument")), "/tmp/it's $(x); `y`");
    EXPECT_TRUE(f.package.log().contains(QStringLiteral("An error occurred executing script \"fail.sh\". Error = 256\n")));
    EXPECT_TRUE(f.controller->installHadError());
    EXPECT_EQ(f.ui.progressNames, (QStringList{QStringLiteral("record.sh"), QStringLiteral("fail.sh")}));
}

TEST(InstallLog, RunsAppendWithASeparatorAndTheirEntries) {
    ControllerFixture first;
    first.start({});
    first.controller->nextStepAction();  // quit from the welcome step
    const QString logDir = first.package.logDir();
    InstallLog second;
    second.open(QStringLiteral("Test Installer"), logDir);
    const QStringList lines = QString::fromUtf8(readFile(second.path())).split(QLatin1Char('\n'));
    // started, name, finished, "", separator, "", started, name, ""
    ASSERT_EQ(lines.size(), 9) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Installation started on ")));
    EXPECT_EQ(lines[1], QStringLiteral("Test Installer"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Installation finished on ")));
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines[4], QString(43, QLatin1Char('-')));
    EXPECT_EQ(lines[5], QString());
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("Installation started on ")));
    EXPECT_EQ(lines[8], QString());
    EXPECT_EQ(InstallLog::formatDate(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), QTimeZone(-(3 * 3600 + 30 * 60)))),
              QStringLiteral("2024-03-05 07:08:09 -0330"));
}

TEST(Uninstaller, QuittingInstallsItWithARecordOfWhatWasWritten) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("App"));
    f.package.writeItem(QStringLiteral("Kept"));
    writeFile(f.package.dest() + QStringLiteral("/Kept"), "the user's");
    writeFile(f.package.path() + QStringLiteral("/Resources/Remove Me/uninstall"), "#!/bin/sh\n", 0755);
    f.start({{QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
             {QStringLiteral("Uninstaller Name"), f.package.dest() + QStringLiteral("/tools/../Remove Me")},
             {QStringLiteral("Uninstaller Launch Parameter"), QStringLiteral("L")},
             {QStringLiteral("Action List"), QVariantList{
                 action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("App")}, {QStringLiteral("Install To"), f.package.dest()}}),
                 action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Kept")}, {QStringLiteral("Install To"), f.package.dest()},
                                   {QStringLiteral("Replace"), QStringLiteral("Never")}})}}});
    EXPECT_EQ(f.controller->uninstallerPath(), f.package.dest() + QStringLiteral("/Remove Me"));
    f.controller->nextStepAction();
    // Finish alert answered "Quit": no exit script, so the quit decision installs the uninstaller.
    ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); }));
    EXPECT_EQ(*f.ui.quitCode, 0);
    EXPECT_TRUE(f.controller->uninstallerInstalled());
    const auto record = UninstallRecord::fromData(readFile(UninstallRecord::pathIn(f.package.dest() + QStringLiteral("/Remove Me"))));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileList, QStringList{f.package.dest() + QStringLiteral("/App")});
    EXPECT_EQ(record->installerLogPath, f.controller->installLogPath());
    EXPECT_FALSE(record->requiresAuthentication);
    EXPECT_EQ(record->uninstallerLaunchParameter, QStringLiteral("L"));
    EXPECT_EQ(record->uninstallerExitParameter, QString());
    EXPECT_TRUE(QFileInfo(f.package.dest() + QStringLiteral("/Remove Me/uninstall")).isExecutable());
    const QString log = f.package.log();
    EXPECT_TRUE(log.contains(QStringLiteral("\"Remove Me\" at \"%1\" was installed.").arg(f.package.dest())));
    EXPECT_TRUE(log.trimmed().section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("Installation finished on ")));
}

TEST(Uninstaller, QuittingAtTheWelcomeStepRecordsNothingAndAMissingUninstallerIsAnError) {
    ControllerFixture f;
    writeFile(f.package.path() + QStringLiteral("/Resources/Gone/uninstall"), "#!/bin/sh\n", 0755);
    f.start({{QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
             {QStringLiteral("Uninstaller Name"), f.package.dest() + QStringLiteral("/Gone")}});
    f.controller->applicationShouldTerminate();
    ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); }));
    const auto record = UninstallRecord::fromData(readFile(UninstallRecord::pathIn(f.package.dest() + QStringLiteral("/Gone"))));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->fileList.isEmpty());

    ControllerFixture missing;
    missing.start({{QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
                   {QStringLiteral("Uninstaller Name"), missing.package.dest() + QStringLiteral("/Nowhere")}});
    missing.controller->applicationShouldTerminate();
    ASSERT_TRUE(missing.ui.quitCode.has_value());
    EXPECT_EQ(*missing.ui.quitCode, 1);
    EXPECT_TRUE(missing.package.log().contains(QStringLiteral("The uninstaller \"Nowhere\" is missing from the installer package.")));
}

// What already sits at the uninstaller's place is asked about like an item: "Don't Replace"
// keeps it (and logs that no uninstaller was installed), "Replace" replaces it; an earlier
// uninstaller (it holds a record) is replaced without a question.
TEST(Uninstaller, SomethingAlreadyAtItsPlaceIsAskedAbout) {
    struct Case {
        const char *what;
        bool earlierUninstaller;
        int answer;  // 0 "Replace", 1 "Don't Replace"
        bool asked, replaced;
    } cases[] = {
        {"the user's folder, kept", false, 1, true, false},
        {"the user's folder, replaced", false, 0, true, true},
        {"an earlier uninstaller", true, 1, false, true},
    };
    for (const Case &c : cases) {
        ControllerFixture f;
        writeFile(f.package.path() + QStringLiteral("/Resources/Notes/uninstall"), "#!/bin/sh\n", 0755);
        const QString place = f.package.dest() + QStringLiteral("/Notes");
        writeFile(place + QStringLiteral("/shopping.txt"), "the user's");
        if (c.earlierUninstaller)
            writeFile(UninstallRecord::pathIn(place), "<plist/>");
        f.prompt.answers[AlertRequest::Kind::Replace] = {c.answer};
        f.start({{QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")}, {QStringLiteral("Uninstaller Name"), place}});
        f.controller->applicationShouldTerminate();
        ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); })) << c.what;
        QStringList questions;
        for (const AlertRequest &a : f.prompt.asked) {
            if (a.kind == AlertRequest::Kind::Replace) {
                questions << a.message;
                EXPECT_EQ(a.style, AlertRequest::Style::Warning) << c.what;  // the item's question, as routine as it
            }
        }
        EXPECT_EQ(questions.size(), c.asked ? 1 : 0) << c.what;
        if (c.asked) {
            EXPECT_EQ(questions.value(0), QStringLiteral("The folder \"%1\" already exists. Replace it? (All contents of this folder will be replaced also.)").arg(place));
        }
        EXPECT_EQ(QFileInfo::exists(place + QStringLiteral("/shopping.txt")), !c.replaced) << c.what;
        EXPECT_EQ(QFileInfo::exists(place + QStringLiteral("/uninstall")), c.replaced) << c.what;
        if (!c.replaced) {
            EXPECT_EQ(*f.ui.quitCode, 1) << c.what;
            EXPECT_TRUE(f.package.log().contains(QStringLiteral("\"Notes\" at \"%1\" already exists and was not replaced; no uninstaller was installed.")
                                                     .arg(f.package.dest())))
                << c.what;
        }
    }
}

// A run without an uninstaller leaves no journal of what it installed behind: without rights
// the installer removes its own, with rights the run's tool session removes root's. That happens
// once the run's work is done, before the finish alert, so that the alert also tells when the
// journal could not be removed (here a script put a link in its place, which stays).
TEST(Uninstaller, ARunWithoutOneRemovesItsJournalBeforeTheFinishAlert) {
    for (const bool withRights : {false, true}) {
        for (const bool replacedByLink : {false, true}) {
            const std::string what = std::string(withRights ? "with rights" : "without rights") + (replacedByLink ? ", link" : "");
            ControllerFixture f;
            f.package.writeItem(QStringLiteral("App"));
            f.prompt.holdKinds = {AlertRequest::Kind::Finished};
            QVariantMap script{{QStringLiteral("Action List"), QVariantList{
                action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("App")}, {QStringLiteral("Install To"), f.package.dest()}}),
                action(QStringLiteral("Execute Script"), {{QStringLiteral("File Path"), QStringLiteral("after.sh")}})}}};
            if (withRights)
                script.insert(QStringLiteral("Require Authentication"), QStringLiteral("TRUE"));
            f.start(script);
            // The tool serves the session with this process's rights, so its journal is where
            // this process would keep one.
            const InstallContext context = InstallContext::current();
            const QString journal = context.journalFolder + QStringLiteral("/%1-%2.journal").arg(context.invoking.uid).arg(f.controller->runID());
            const QString target = f.package.items() + QStringLiteral("/kept");
            f.package.writeItem(QStringLiteral("after.sh"),
                                replacedByLink ? QByteArray("#!/bin/sh\nrm -f '") + QFile::encodeName(journal) + "' && ln -s '" +
                                                     QFile::encodeName(target) + "' '" + QFile::encodeName(journal) + "'\n"
                                               : QByteArray("#!/bin/sh\n"),
                                0755);
            f.controller->nextStepAction();
            ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(f.package.dest() + QStringLiteral("/App")); })) << what;
            ASSERT_TRUE(waitUntil([&] {
                return std::any_of(f.prompt.asked.begin(), f.prompt.asked.end(), [](const AlertRequest &a) { return a.kind == AlertRequest::Kind::Finished; });
            })) << what;
            const AlertRequest finished = *std::find_if(f.prompt.asked.begin(), f.prompt.asked.end(),
                                                        [](const AlertRequest &a) { return a.kind == AlertRequest::Kind::Finished; });
            QFileInfo left(journal);
            EXPECT_EQ(left.exists() || left.isSymLink(), replacedByLink) << what;
            EXPECT_EQ(finished.details.contains(QStringLiteral("Warning: the journal of this run was not removed")), replacedByLink)
                << what << ": " << finished.details.toStdString();
            const qsizetype starts = f.launcher.starts();
            f.controller->applicationShouldTerminate();
            ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); })) << what;
            EXPECT_EQ(*f.ui.quitCode, 0) << what;
            EXPECT_EQ(f.launcher.starts(), starts) << what;  // no session opened for the quit
            EXPECT_EQ(f.launcher.starts(), withRights ? 1 : 0) << what;
            EXPECT_EQ(f.package.log().count(QStringLiteral("Warning: the journal of this run was not removed")), replacedByLink ? 1 : 0)
                << f.package.log().toStdString();
            EXPECT_TRUE(f.package.log().trimmed().section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("Installation finished on "))) << what;
            if (replacedByLink) {
                EXPECT_TRUE(QFileInfo(journal).isSymLink()) << what;
                unlink(QFile::encodeName(journal).constData());
            }
        }
    }
}

TEST(Quitting, WhileInstallingAsksAndContinueKeepsInstalling) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("slow.sh"), "#!/bin/sh\nsleep 0.3\n", 0755);
    f.package.writeItem(QStringLiteral("Item"));
    f.start({{QStringLiteral("Action List"), QVariantList{
        action(QStringLiteral("Display Read Me")),
        action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Item")}, {QStringLiteral("Install To"), f.package.dest()}}),
        action(QStringLiteral("Execute Script"), {{QStringLiteral("File Path"), QStringLiteral("slow.sh")}}),
        action(QStringLiteral("Display Read Me"))}}});
    f.controller->nextStepAction();
    ASSERT_TRUE(f.controller->isInstalling());
    f.prompt.answers[AlertRequest::Kind::QuitConfirmation] = {1, 0};
    f.controller->applicationShouldTerminate();  // Continue
    ASSERT_EQ(f.prompt.asked.size(), 1);
    EXPECT_EQ(f.prompt.asked[0].title, QStringLiteral("Alert"));
    EXPECT_EQ(f.prompt.asked[0].message, QStringLiteral("Are you sure you want to quit? Stopping the Installer now may leave your system in an unstable state."));
    EXPECT_FALSE(f.ui.quitCode);
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == 6; }));
    f.controller->applicationShouldTerminate();  // Quit
    ASSERT_TRUE(f.ui.quitCode.has_value());
    EXPECT_TRUE(f.package.log().contains(QStringLiteral("Installation terminated on ")));
    // The script's completion no longer moves the installer on.
    QThread::msleep(400);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.currentType(), 6);
}

// A script run as root (a package with scripts only) is as much an installation as an item's
// copy: quitting asks first.
TEST(Quitting, DuringARootScriptAsksFirst) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("hang.sh"), "#!/bin/sh\ntouch \"$0.started\"\nsleep 60\n", 0755);
    f.start({{QStringLiteral("Require Authentication"), QStringLiteral("TRUE")},
             {QStringLiteral("Action List"), QVariantList{
                 action(QStringLiteral("Execute Script"), {{QStringLiteral("File Path"), QStringLiteral("hang.sh")}})}}});
    f.controller->nextStepAction();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(f.package.items() + QStringLiteral("/hang.sh.started")); }));
    f.prompt.answers[AlertRequest::Kind::QuitConfirmation] = {1, 0};
    f.controller->applicationShouldTerminate();  // Continue
    ASSERT_EQ(f.prompt.asked.size(), 1);
    EXPECT_EQ(f.prompt.asked[0].kind, AlertRequest::Kind::QuitConfirmation);
    EXPECT_FALSE(f.ui.quitCode);
    f.controller->applicationShouldTerminate();  // Quit: the script is stopped
    EXPECT_TRUE(f.ui.quitCode.has_value());
    EXPECT_TRUE(waitUntil([&] { return f.package.log().contains(QStringLiteral("The script \"hang.sh\" was stopped.")); }, 8000));
}

TEST(Finishing, QuitRunsTheExitScriptThenQuits) {
    ControllerFixture f;
    writeFile(f.package.path() + QStringLiteral("/Resources/exitscript.sh"),
              "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/exit-argument\"\nexit 1\n", 0755);
    f.start({{QStringLiteral("Installer Exit Parameter"), QStringLiteral("%INSTALL_VOLUME%x")}});
    f.controller->nextStepAction();  // Quit at the only step
    EXPECT_FALSE(f.ui.quitCode);    // waits for the exit script
    ASSERT_TRUE(waitUntil([&] { return f.ui.quitCode.has_value(); }));
    EXPECT_EQ(readFile(f.package.path() + QStringLiteral("/Resources/exit-argument")), "/x");
    EXPECT_EQ(*f.ui.quitCode, 1);  // its failure is an error, and the installer still quits
    EXPECT_TRUE(f.package.log().contains(QStringLiteral("An error occurred executing script \"exitscript.sh\". Error = 256")));
}

// ToolTask's outcomes for what the tool (or pkexec in front of it) says and how it ends.
TEST(ToolTask, TurnsEachOutcomeIntoItsErrorText) {
    const QByteArray ready = sessionReady();
    struct Case {
        const char *name;
        QByteArray output;
        int status;  // raw wait status
        QString error;
    } cases[] = {
        {"success", ready + sessionReply(""), 0, QString()},
        {"progress, then a framed error with text around", ready + sessionProgress(4096, "/x/a") + sessionReply("a\n<INSTALL_ERROR>Could not replace /x\".</INSTALL_ERROR>\nb"), 0,
         QStringLiteral("Could not replace /x\".")},
        {"empty frame", ready + sessionReply("<INSTALL_ERROR></INSTALL_ERROR>"), 0, QStringLiteral("installtool failed without a message")},
        {"ended without a reply", ready, 3 << 8, QStringLiteral("installtool ended with status 3")},
        {"killed in the middle of a reply", ready + "REPLY 40\n<INSTALL_ERR", SIGKILL, QStringLiteral("installtool ended with status 137")},
        {"a reply that breaks the rules", ready + "REPLY -1\n", 0, QStringLiteral("installtool sent a malformed reply")},
        {"pkexec dismissed", "", kPkexecDismissed << 8, QStringLiteral("Error 126 executing installtool")},
        {"pkexec not authorised", "", kPkexecNotAuthorized << 8, QStringLiteral("Error 127 executing installtool")},
        {"a tool that says nothing and ends well is no session", "", 0, QStringLiteral("Error 127 executing installtool")},
    };
    for (const Case &c : cases) {
        RecordingLauncher launcher;
        launcher.answer = [&](const QString &, const QStringList &) { return std::make_unique<ScriptedTool>(c.output, c.status); };
        ToolTask task(QStringLiteral("/pkg/installtool"), launcher, false);
        std::vector<std::pair<qint64, QString>> progress;
        EXPECT_EQ(task.executeTool(QStringLiteral("{}"), -1, [&](qint64 done, const QString &path) { progress.emplace_back(done, path); }).error, c.error) << c.name;
        EXPECT_EQ(launcher.runs, (QList<QStringList>{{QStringLiteral("pkexec"), QStringLiteral("/pkg/installtool"), QStringLiteral("--session")}})) << c.name;
        if (c.output.contains("PROGRESS")) {
            EXPECT_EQ(progress, (std::vector<std::pair<qint64, QString>>{{4096, QStringLiteral("/x/a")}}));
        }
    }
    RecordingLauncher missing;
    missing.answer = [](const QString &, const QStringList &) { return nullptr; };
    ToolTask notStarted(QStringLiteral("/pkg/installtool"), missing, false);
    EXPECT_EQ(notStarted.executeTool(QStringLiteral("{}")).error, QStringLiteral("Error 2 executing installtool"));
    EXPECT_EQ(notStarted.lastFailure(), AuthorizationFailure::NotStarted);
}

// One tool, started once, serves every request of a run: one password question for all of it.
// As root it starts directly. A tool that died is started again for the next request.
TEST(ToolTask, OneSessionServesTheWholeRun) {
    QTemporaryDir tmp;
    writeFile(tmp.path() + QStringLiteral("/items/A"), "a");
    writeFile(tmp.path() + QStringLiteral("/items/B"), "b");
    writeFile(tmp.path() + QStringLiteral("/s.sh"), "#!/bin/sh\necho \"ran with $1\"\n", 0755);
    for (const bool root : {false, true}) {
        RecordingLauncher launcher;
        ToolTask task(QStringLiteral("/pkg/installtool"), launcher, root);
        EXPECT_EQ(task.isAuthenticated(), root);  // as root nothing is asked
        for (const char *name : {"A", "B"}) {
            InstallRequest r;
            r.filePath = tmp.path() + QStringLiteral("/items/") + QLatin1String(name);
            r.installTo = tmp.path() + QStringLiteral("/dest");
            EXPECT_EQ(task.executeTool(toolRequestText(r)).error, QString());
        }
        const ToolTask::Outcome script = task.executeTool(toolRequestText(ScriptRequest{tmp.path() + QStringLiteral("/s.sh"), QStringLiteral("x y")}));
        EXPECT_EQ(script.error, QString());
        EXPECT_EQ(script.scriptOutput, "ran with x y\n");
        EXPECT_EQ(task.executeTool(QStringLiteral("not a request")).error.left(16), QStringLiteral("Invalid request:"));
        EXPECT_TRUE(task.isAuthenticated());
        const QStringList start = root ? QStringList{QStringLiteral("/pkg/installtool"), QStringLiteral("--session")}
                                       : QStringList{QStringLiteral("pkexec"), QStringLiteral("/pkg/installtool"), QStringLiteral("--session")};
        EXPECT_EQ(launcher.runs, QList<QStringList>{start});
        EXPECT_EQ(readFile(tmp.path() + QStringLiteral("/dest/B")), "b");
        QFile::remove(tmp.path() + QStringLiteral("/dest/A"));
        QFile::remove(tmp.path() + QStringLiteral("/dest/B"));
    }
    // The session ends under the installer (the tool crashed): the request fails, the next one
    // starts a new session.
    RecordingLauncher launcher;
    launcher.answer = [&](const QString &, const QStringList &) -> std::unique_ptr<ToolProcess> {
        if (launcher.runs.size() == 1)
            return std::make_unique<ScriptedTool>(sessionReady(), SIGSEGV);
        return std::make_unique<InProcessTool>();
    };
    ToolTask task(QStringLiteral("/pkg/installtool"), launcher, false);
    EXPECT_EQ(task.executeTool(QStringLiteral("{}")).error, QStringLiteral("installtool ended with status 139"));
    EXPECT_FALSE(task.isAuthenticated());
    EXPECT_EQ(task.executeTool(toolRequestText(ScriptRequest{tmp.path() + QStringLiteral("/s.sh"), QString()})).error, QString());
    EXPECT_EQ(launcher.runs.size(), 2);
}

TEST(ToolTask, ARefusedAuthorizationRunsNothing) {
    RecordingLauncher launcher;
    launcher.answer = [](const QString &, const QStringList &) {
        return std::make_unique<ScriptedTool>("", kPkexecDismissed << 8, "Error executing command as another user: Request dismissed\n");
    };
    ToolTask task(QStringLiteral("/pkg/installtool"), launcher, false);
    EXPECT_FALSE(task.authenticate());
    EXPECT_EQ(task.lastFailure(), AuthorizationFailure::Refused);
    EXPECT_EQ(task.executeTool(QStringLiteral("{}")).error, QStringLiteral("Error 126 executing installtool"));
    EXPECT_FALSE(task.isAuthenticated());
    EXPECT_EQ(launcher.runs.size(), 2);  // asked again for the request, refused again: nothing ran
}

// The real launcher with the real tool: the session's replies arrive however they are cut, and a
// program that cannot be started says why.
TEST(ProcessLauncher, StartsTheRealToolsSession) {
    QTemporaryDir tmp;
    writeFile(tmp.path() + QStringLiteral("/s.sh"), "#!/bin/sh\nhead -c 200000 /dev/zero | tr '\\0' x\n", 0755);
    ProcessLauncher launcher;
    ToolTask task(QStringLiteral(INSTALLTOOL_PATH), launcher, true);
    for (int i = 0; i < 2; ++i) {
        const ToolTask::Outcome outcome = task.executeTool(toolRequestText(ScriptRequest{tmp.path() + QStringLiteral("/s.sh"), QString()}));
        EXPECT_EQ(outcome.error, QString());
        EXPECT_EQ(outcome.scriptOutput.size(), 64 * 1024);  // the last 64 KiB are kept
    }
    EXPECT_EQ(task.sessionsStarted(), 1);
    int error = 0;
    EXPECT_FALSE(launcher.start(tmp.path() + QStringLiteral("/none"), {}, &error));
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
