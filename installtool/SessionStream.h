#pragma once
// The messages of a tool session: one installtool, started once per installer run (one password
// question), takes that run's requests over its standard input and answers each on its standard
// output. Every message is a header line, and most carry a payload of the stated length:
//
//   installer -> tool   "REQUEST <n>\n" + n bytes   a request in its text form (ToolRequest)
//                       "STOP\n"                    stop the request being run (the session stays)
//   tool -> installer   "READY\n"                   the tool runs and takes requests
//                       "PROGRESS <n>\n" + n bytes  "<done> <path>": the bytes of the item
//                                                   copied so far and the entry being written
//                       "REPLY <n>\n" + n bytes     the request is done: the reply as the
//                                                   one-request tool writes it (ToolReply frames)
//
// The end of the installer's stream stops the running request and ends the session. The tool
// reads this stream with administrator rights, so the reader is strict: an unknown header, a
// malformed or oversized length ends the session instead of guessing.
#include <QByteArray>
#include <QString>

#include <deque>
#include <optional>

struct SessionMessage {
    enum class Kind { Request, Stop, Ready, Progress, Reply };
    Kind kind;
    QByteArray payload;
};

// The largest payload either side accepts.
inline constexpr qsizetype kSessionPayloadLimit = 8 << 20;

QByteArray sessionRequest(const QString &requestText);
QByteArray sessionStop();
QByteArray sessionReady();
QByteArray sessionReply(const QByteArray &reply);
QByteArray sessionProgress(qint64 done, const QString &path);

struct SessionProgress {
    qint64 done = 0;  // bytes of the item copied so far
    QString path;     // the entry being written
};
// A PROGRESS payload; nothing when it is malformed.
std::optional<SessionProgress> parseSessionProgress(const QByteArray &payload);

// Splits a byte stream into messages, however it is cut into reads.
class SessionReader {
public:
    // Which side reads: each side accepts only the other side's messages.
    enum class Side { Tool, Installer };
    explicit SessionReader(Side side) : side_(side) {}

    void feed(const char *data, qsizetype size);
    // The next complete message, if any.
    std::optional<SessionMessage> next();
    // The stream broke the rules; nothing more is read from it.
    bool failed() const { return failed_; }
    // Bytes received but not yet part of a complete message.
    qsizetype pending() const { return buffer_.size(); }

private:
    void parse();

    Side side_;
    QByteArray buffer_;
    std::deque<SessionMessage> ready_;
    bool failed_ = false;
};
