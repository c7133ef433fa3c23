// The tool session's stream: messages however the bytes are cut, a strict reader for the tool
// (it runs as root), and the session itself: requests in order, a stop that ends one request and
// not the session, the end of the input that ends both, the end of a run that removes its journal.
#include "SessionStream.h"
#include "ToolReply.h"
#include "ToolRequest.h"
#include "ToolSession.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Kind = SessionMessage::Kind;

std::vector<SessionMessage> readAll(SessionReader &reader) {
    std::vector<SessionMessage> out;
    while (auto m = reader.next())
        out.push_back(*m);
    return out;
}

TEST(SessionStream, MessagesSurviveAnyCutOfTheStream) {
    const QByteArray stream = sessionReady() + sessionProgress(123456789, QStringLiteral("/opt/a b/\u00e9")) +
                              sessionReply(frameToolError(QStringLiteral("REPLY 3\nnot a header"))) + sessionReply("");
    for (qsizetype cut = 1; cut <= stream.size(); ++cut) {
        SessionReader reader(SessionReader::Side::Installer);
        std::vector<SessionMessage> got;
        for (qsizetype at = 0; at < stream.size(); at += cut) {
            reader.feed(stream.constData() + at, std::min(cut, stream.size() - at));
            for (auto &m : readAll(reader))
                got.push_back(m);
        }
        ASSERT_FALSE(reader.failed()) << cut;
        ASSERT_EQ(got.size(), 4u) << cut;
        EXPECT_EQ(got[0].kind, Kind::Ready);
        const auto progress = parseSessionProgress(got[1].payload);
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->done, 123456789);
        EXPECT_EQ(progress->path, QStringLiteral("/opt/a b/\u00e9"));
        EXPECT_EQ(toolReplyError(got[2].payload), QStringLiteral("REPLY 3\nnot a header"));
        EXPECT_EQ(got[3].kind, Kind::Reply);
        EXPECT_TRUE(got[3].payload.isEmpty());
        EXPECT_EQ(reader.pending(), 0);
    }
}

// What the tool reads with rights: each side accepts only the other side's messages, and anything
// else ends the stream (nothing after it is read).
TEST(SessionStream, TheReaderRefusesWhatBreaksTheRules) {
    struct Case {
        const char *name;
        SessionReader::Side side;
        QByteArray bytes;
        bool failed;
        size_t messages;
    } cases[] = {
        {"request and stop", SessionReader::Side::Tool, sessionRequest(QStringLiteral("{}")) + sessionStop(), false, 2},
        {"an installer message sent to the installer", SessionReader::Side::Installer, sessionStop(), true, 0},
        {"a tool message sent to the tool", SessionReader::Side::Tool, sessionReady(), true, 0},
        {"unknown header", SessionReader::Side::Tool, "HELLO\n", true, 0},
        {"stop with a length", SessionReader::Side::Tool, "STOP 0\n", true, 0},
        {"request without a length", SessionReader::Side::Tool, "REQUEST\n", true, 0},
        {"negative length", SessionReader::Side::Tool, "REQUEST -1\n", true, 0},
        {"leading zero", SessionReader::Side::Tool, "REQUEST 01\nx", true, 0},
        {"length with a sign", SessionReader::Side::Tool, "REQUEST +1\nx", true, 0},
        {"length past the limit", SessionReader::Side::Tool, "REQUEST 8388609\n", true, 0},
        {"a header that never ends", SessionReader::Side::Tool, QByteArray(40, 'R'), true, 0},
        {"a good message, then garbage", SessionReader::Side::Tool, sessionStop() + "STOP\nSTOPP\n" + sessionStop(), true, 2},
        {"a payload still coming", SessionReader::Side::Tool, "REQUEST 10\n12345", false, 0},
    };
    for (const Case &c : cases) {
        SessionReader reader(c.side);
        reader.feed(c.bytes.constData(), c.bytes.size());
        EXPECT_EQ(reader.failed(), c.failed) << c.name;
        EXPECT_EQ(readAll(reader).size(), c.messages) << c.name;
        reader.feed("STOP\n", 5);  // nothing more is taken after a failure
        if (c.failed) {
            EXPECT_FALSE(reader.next()) << c.name;
        }
    }
    for (const QByteArray &bad : {QByteArray("12"), QByteArray("x /a"), QByteArray("-1 /a"), QByteArray(" /a")})
        EXPECT_FALSE(parseSessionProgress(bad)) << bad.toStdString();
}

// The session over pipes, as the installer drives it: run in this process, or the real
// installtool started as pkexec starts it for `pkexecUser`.
struct Driver {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    int status = -1;
    pid_t child = -1;
    std::thread thread;
    SessionReader reader{SessionReader::Side::Installer};
    // With `ownInstaller`, the tool's parent is a stand-in installer process of its own (in a
    // process group with the tool, `child` is the stand-in), so that the whole run can be killed.
    explicit Driver(std::optional<uid_t> pkexecUser = std::nullopt, bool ownInstaller = false) {
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        if (pkexecUser) {
            const QByteArray uid = QByteArray::number(*pkexecUser);
            child = fork();
            if (child == 0) {
                if (ownInstaller) {
                    setpgid(0, 0);
                    close(in[1]);  // the tool's input ends when the test closes its end
                    close(out[0]);
                    const pid_t tool = fork();
                    if (tool > 0) {
                        int ignored;
                        waitpid(tool, &ignored, 0);
                        _exit(0);
                    }
                }
                dup2(in[0], 0);
                dup2(out[1], 1);
                setenv("PKEXEC_UID", uid.constData(), 1);
                execl(INSTALLTOOL_PATH, "installtool", "--session", static_cast<char *>(nullptr));
                _exit(127);
            }
            close(out[1]);
            return;
        }
        thread = std::thread([this] {
            status = serveToolSession(in[0], out[1]);
            close(out[1]);
        });
    }
    ~Driver() {
        endInput();
        if (child > 0)
            waitpid(child, &status, 0);
        else
            thread.join();
        close(in[0]);
        close(out[0]);
    }
    void send(const QByteArray &bytes) { ASSERT_EQ(write(in[1], bytes.constData(), size_t(bytes.size())), bytes.size()); }
    void endInput() {
        if (in[1] >= 0)
            close(in[1]);
        in[1] = -1;
    }
    // The next message other than progress; nothing at the end of the stream or after 10 s.
    std::optional<SessionMessage> next() {
        QDeadlineTimer deadline(10000);
        for (;;) {
            while (auto m = reader.next())
                if (m->kind != Kind::Progress)
                    return m;
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, int(deadline.remainingTime())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            reader.feed(buffer, n);
        }
    }
    // Sends a request and answers its reply's error ("" for none, "<no reply>" without a reply).
    QString ask(const QString &requestText) {
        send(sessionRequest(requestText));
        const auto reply = next();
        if (!reply || reply->kind != Kind::Reply)
            return QStringLiteral("<no reply>");
        lastReply = reply->payload;
        return toolReplyError(reply->payload).value_or(QString());
    }
    QByteArray lastReply;
};

TEST(ToolSession, StopEndsOneRequestAndTheSessionGoesOn) {
    QTemporaryDir tmp;
    const QString hang = tmp.path() + QStringLiteral("/hang.sh");
    QFile f(hang);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho started > \"$1\"\nsleep 60\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString mark = tmp.path() + QStringLiteral("/started");
    QFile item(tmp.path() + QStringLiteral("/A"));
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    item.write("a");
    item.close();
    InstallRequest install;
    install.filePath = tmp.path() + QStringLiteral("/A");
    install.installTo = tmp.path() + QStringLiteral("/dest");

    Driver d;
    auto ready = d.next();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->kind, Kind::Ready);
    // A stop with nothing running is ignored.
    d.send(sessionStop());
    d.send(sessionRequest(toolRequestText(ScriptRequest{hang, mark})));
    QDeadlineTimer started(10000);
    while (!QFileInfo::exists(mark) && !started.hasExpired())
        QThread::msleep(10);
    d.send(sessionStop());
    auto stopped = d.next();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(toolReplyError(stopped->payload), QStringLiteral("The script \"hang.sh\" was stopped."));
    // The next request is not stopped by the stop that came before it.
    d.send(sessionRequest(toolRequestText(install)) + sessionRequest(QStringLiteral("{ nonsense")));
    auto installed = d.next();
    ASSERT_TRUE(installed);
    EXPECT_EQ(toolReplyError(installed->payload), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + QStringLiteral("/dest/A")));
    auto invalid = d.next();
    ASSERT_TRUE(invalid);
    EXPECT_TRUE(toolReplyError(invalid->payload).value_or(QString()).startsWith(QStringLiteral("Invalid request:")));
    // The end of the input stops the running script and ends the session.
    QFile::remove(mark);
    d.send(sessionRequest(toolRequestText(ScriptRequest{hang, mark})));
    started = QDeadlineTimer(10000);
    while (!QFileInfo::exists(mark) && !started.hasExpired())
        QThread::msleep(10);
    d.endInput();
    auto last = d.next();  // the stopped script still replies, then the session ends
    ASSERT_TRUE(last);
    EXPECT_EQ(toolReplyError(last->payload), QStringLiteral("The script \"hang.sh\" was stopped."));
    EXPECT_FALSE(d.next());
    d.thread.join();
    d.thread = std::thread([] {});
    EXPECT_EQ(d.status, 0);
}

TEST(ToolSession, AMalformedMessageEndsTheSession) {
    Driver d;
    ASSERT_TRUE(d.next());
    d.send("REQUEST 99999999999\n");
    EXPECT_FALSE(d.next());
    d.thread.join();
    d.thread = std::thread([] {});
    EXPECT_EQ(d.status, 1);
}

}  // namespace

namespace {

// A plain item of the made-up user's, in a folder root made readable.
QString usersItem(const QTemporaryDir &tmp, const QString &name, int mode = 0644) {
    chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString path = tmp.path() + QStringLiteral("/src/") + name;
    writeFile(path, "item", mode);
    chownTo(tmp.path() + QStringLiteral("/src"), kOtherUser, kOtherGroup);
    chownTo(path, kOtherUser, kOtherGroup);
    chmod(QFile::encodeName(path).constData(), mode_t(mode));  // chown dropped the set-id bits
    return path;
}

InstallRequest installOf(const QString &item, const QString &folder, const QString &runID) {
    InstallRequest r;
    r.filePath = item;
    r.installTo = folder;
    r.runningAsRoot = true;
    r.userID = kOtherUser;
    r.groupID = kOtherGroup;
    r.runID = runID;
    return r;
}

// Where a session with rights keeps a user's journal of a run.
QString journal(uid_t user, const QString &runID) {
    return QStringLiteral("/run/srk-installtool/%1-%2.journal").arg(user).arg(runID);
}

// The end of a run removes that run's journal in the session that served its installs, and
// nothing else: not a run it did not serve, not another user's journal of the same run, not what
// a link in the journal's place points at; the request names no path. The run then installs
// nothing more, so its journal is not made again.
TEST(ToolSession, EndingARunRemovesItsOwnJournalAndNothingElse) {
    if (geteuid() != 0)
        GTEST_SKIP() << "installtool acts for a made-up user as root, as under pkexec";
    QTemporaryDir tmp;
    const QString item = usersItem(tmp, QStringLiteral("A"));
    const QString run = InstallRequest::newRunID(), linked = InstallRequest::newRunID(), unserved = InstallRequest::newRunID();
    const QString victim = tmp.path() + QStringLiteral("/victim");
    writeFile(victim, "keep me");

    Driver tool(kOtherUser);
    ASSERT_TRUE(tool.next());
    ASSERT_EQ(tool.ask(toolRequestText(installOf(item, tmp.path() + QStringLiteral("/dst"), run))), QString());
    ASSERT_EQ(tool.ask(toolRequestText(installOf(item, tmp.path() + QStringLiteral("/dst2"), linked))), QString());
    ASSERT_TRUE(existsNoFollow(journal(kOtherUser, run)));
    ASSERT_TRUE(existsNoFollow(journal(kOtherUser, linked)));
    // Planted by root: this user's journal of a run the session never served, and another
    // user's journal of this run.
    const QStringList planted{journal(kOtherUser, unserved), journal(kOtherUser + 1, run)};
    for (const QString &p : planted)
        writeFile(p, "D\t%2Fsomewhere\n", 0600);
    // The journal of the second run is now a link to someone's file.
    ASSERT_EQ(unlink(QFile::encodeName(journal(kOtherUser, linked)).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), QFile::encodeName(journal(kOtherUser, linked)).constData()), 0);

    const QString traversal = QStringLiteral("{ \"Action Type\" = \"End Run\"; \"Run ID\" = \"../../etc/%1\"; }").arg(run);
    const QString withPath = QStringLiteral("{ \"Action Type\" = \"End Run\"; \"Run ID\" = \"%1\"; \"File Path\" = \"%2\"; }").arg(run, victim);
    struct Case {
        const char *what;
        QString request;
        QString errorStart;
    } refused[] = {
        {"a run this session did not serve", toolRequestText(EndRunRequest{unserved}), QStringLiteral("The installer run %1 installed nothing").arg(unserved)},
        {"a path for a run id", traversal, QStringLiteral("Invalid request:")},
        {"a path beside the run id", withPath, QStringLiteral("Invalid request:")},
        {"a link at the journal's place", toolRequestText(EndRunRequest{linked}), QStringLiteral("The install journal")},
    };
    for (const Case &c : refused)
        EXPECT_TRUE(tool.ask(c.request).startsWith(c.errorStart)) << c.what;
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_TRUE(S_ISLNK(lstatOf(journal(kOtherUser, linked)).st_mode));
    for (const QString &p : planted)
        EXPECT_TRUE(existsNoFollow(p)) << p.toStdString();

    EXPECT_EQ(tool.ask(toolRequestText(EndRunRequest{run})), QString());
    EXPECT_FALSE(existsNoFollow(journal(kOtherUser, run)));
    for (const QString &p : planted)
        EXPECT_TRUE(existsNoFollow(p)) << p.toStdString();
    // The run is over: its installs are refused and its journal stays gone.
    EXPECT_TRUE(tool.ask(toolRequestText(installOf(item, tmp.path() + QStringLiteral("/dst3"), run))).contains(QStringLiteral("has ended")));
    EXPECT_FALSE(existsNoFollow(journal(kOtherUser, run)));
    EXPECT_FALSE(existsNoFollow(tmp.path() + QStringLiteral("/dst3/A")));
    // The one-request tool never ends a run: it cannot know that nothing else appends.
    QProcess single;
    single.start(QStringLiteral(INSTALLTOOL_PATH), {toolRequestText(EndRunRequest{unserved})});
    ASSERT_TRUE(single.waitForFinished(10000));
    EXPECT_EQ(single.exitCode(), 1);
    EXPECT_TRUE(existsNoFollow(journal(kOtherUser, unserved)));

    for (const QString &p : planted + QStringList{journal(kOtherUser, linked)})
        unlink(QFile::encodeName(p).constData());
}

// A run that crashed (its installer and its tool killed) leaves its journal; the next run's first
// install removes it, since nothing will ever append to it or take it into a record. A journal
// whose installer still runs stays: a live session's, and one whose session died (the installer
// opens another and goes on appending to it, then writes its uninstaller's record from it). So
// do journals that name no installer (an older tool's) and other users' journals.
TEST(ToolSession, TheNextRunRemovesTheJournalOfARunThatCrashed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "installtool acts for a made-up user as root, as under pkexec";
    QTemporaryDir tmp;
    const QString item = usersItem(tmp, QStringLiteral("A"));
    const QString crashed = InstallRequest::newRunID(), toolDied = InstallRequest::newRunID(), live = InstallRequest::newRunID(),
                  next = InstallRequest::newRunID(), unnamed = InstallRequest::newRunID();
    auto installFor = [&](Driver &tool, const QString &runID) {
        ASSERT_TRUE(tool.next());
        ASSERT_EQ(tool.ask(toolRequestText(installOf(item, tmp.path() + QStringLiteral("/") + runID, runID))), QString());
        ASSERT_TRUE(existsNoFollow(journal(kOtherUser, runID)));
    };

    auto crashedRun = std::make_unique<Driver>(kOtherUser, true);
    installFor(*crashedRun, crashed);
    const QByteArray crashedJournal = readFile(journal(kOtherUser, crashed));
    ASSERT_TRUE(crashedJournal.startsWith("P\t")) << crashedJournal.toStdString();
    ASSERT_EQ(kill(-crashedRun->child, SIGKILL), 0);
    crashedRun.reset();
    // The same dead installer named in another user's journal, and a journal naming none.
    writeFile(journal(kOtherUser + 1, crashed), crashedJournal, 0600);
    writeFile(journal(kOtherUser, unnamed), "D\t%2Fsomewhere\n", 0600);

    auto diedSession = std::make_unique<Driver>(kOtherUser);  // this process is its installer
    installFor(*diedSession, toolDied);
    ASSERT_EQ(kill(diedSession->child, SIGKILL), 0);
    diedSession.reset();

    Driver liveRun(kOtherUser, true);
    installFor(liveRun, live);

    Driver nextRun(kOtherUser);
    installFor(nextRun, next);
    EXPECT_FALSE(existsNoFollow(journal(kOtherUser, crashed)));
    for (const QString &kept : {journal(kOtherUser, toolDied), journal(kOtherUser, live), journal(kOtherUser, unnamed),
                                journal(kOtherUser + 1, crashed)})
        EXPECT_TRUE(existsNoFollow(kept)) << kept.toStdString();
    // The live run goes on appending to its journal, and ends it.
    EXPECT_EQ(liveRun.ask(toolRequestText(installOf(item, tmp.path() + QStringLiteral("/more"), live))), QString());
    EXPECT_TRUE(readFile(journal(kOtherUser, live)).contains("more"));
    EXPECT_EQ(liveRun.ask(toolRequestText(EndRunRequest{live})), QString());
    EXPECT_EQ(nextRun.ask(toolRequestText(EndRunRequest{next})), QString());

    for (const QString &p : {journal(kOtherUser, toolDied), journal(kOtherUser, unnamed), journal(kOtherUser + 1, crashed)})
        unlink(QFile::encodeName(p).constData());
}

// What an install changed of the package's choices (a set-id bit a root-owned copy lost) comes
// back in the session's reply, for the install log.
TEST(ToolSession, RepliesCarryTheNotesForTheLog) {
    if (geteuid() != 0)
        GTEST_SKIP() << "installtool acts for a made-up user as root, as under pkexec";
    QTemporaryDir tmp;
    const QString item = usersItem(tmp, QStringLiteral("helper"), 04755);
    ASSERT_EQ(lstatOf(item).st_mode & 07777, 04755u);
    Driver tool(kOtherUser);
    ASSERT_TRUE(tool.next());
    const QString run = InstallRequest::newRunID();
    ASSERT_EQ(tool.ask(toolRequestText(installOf(item, tmp.path() + QStringLiteral("/bin"), run))), QString());
    EXPECT_EQ(lstatOf(tmp.path() + QStringLiteral("/bin/helper")).st_mode & 07777, 0755u);
    const QStringList notes = toolReplyNotes(tool.lastReply);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("lost its set-user-ID bit"))) << notes[0].toStdString();
    EXPECT_EQ(tool.ask(toolRequestText(EndRunRequest{run})), QString());
}

}  // namespace
