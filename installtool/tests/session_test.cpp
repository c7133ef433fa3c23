// The tool session's stream: messages however the bytes are cut, a strict reader for the tool
// (it runs as root), and the session itself: requests in order, a stop that ends one request and
// not the session, the end of the input that ends both.
#include "SessionStream.h"
#include "ToolReply.h"
#include "ToolRequest.h"
#include "ToolSession.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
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

// The session run in this process over pipes, as the installer drives it.
struct Driver {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    int status = -1;
    std::thread thread;
    SessionReader reader{SessionReader::Side::Installer};
    Driver() {
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        thread = std::thread([this] {
            status = serveToolSession(in[0], out[1]);
            close(out[1]);
        });
    }
    ~Driver() {
        endInput();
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
