#include "SessionStream.h"

namespace {

constexpr qsizetype kHeaderLimit = 32;  // "PROGRESS 8388608" and its newline fit easily

QByteArray withPayload(const char *name, const QByteArray &payload) {
    return QByteArray(name) + ' ' + QByteArray::number(payload.size()) + '\n' + payload;
}

// A length written as plain decimal digits, no sign, no leading zero, within the limit.
std::optional<qsizetype> parseLength(const QByteArray &text) {
    if (text.isEmpty() || text.size() > 8 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    qsizetype n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > kSessionPayloadLimit)
        return std::nullopt;
    return n;
}

std::optional<qint64> parseCount(const QByteArray &text) {
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

QByteArray sessionRequest(const QString &requestText) { return withPayload("REQUEST", requestText.toUtf8()); }
QByteArray sessionStop() { return QByteArrayLiteral("STOP\n"); }
QByteArray sessionReady() { return QByteArrayLiteral("READY\n"); }
QByteArray sessionReply(const QByteArray &reply) { return withPayload("REPLY", reply); }

QByteArray sessionProgress(qint64 done, const QString &path) {
    return withPayload("PROGRESS", QByteArray::number(done) + ' ' + path.toUtf8());
}

std::optional<SessionProgress> parseSessionProgress(const QByteArray &payload) {
    const qsizetype space = payload.indexOf(' ');
    const auto done = space < 0 ? std::nullopt : parseCount(payload.left(space));
    if (!done)
        return std::nullopt;
    return SessionProgress{*done, QString::fromUtf8(payload.mid(space + 1))};
}

void SessionReader::feed(const char *data, qsizetype size) {
    if (failed_ || size <= 0)
        return;
    buffer_.append(data, size);
    parse();
}

std::optional<SessionMessage> SessionReader::next() {
    if (ready_.empty())
        return std::nullopt;
    SessionMessage m = std::move(ready_.front());
    ready_.pop_front();
    return m;
}

void SessionReader::parse() {
    qsizetype at = 0;
    while (!failed_) {
        const qsizetype newline = buffer_.indexOf('\n', at);
        if (newline < 0) {
            if (buffer_.size() - at > kHeaderLimit)
                failed_ = true;
            break;
        }
        if (newline - at > kHeaderLimit) {
            failed_ = true;
            break;
        }
        const QByteArray header = buffer_.mid(at, newline - at);
        const qsizetype space = header.indexOf(' ');
        const QByteArray name = space < 0 ? header : header.left(space);
        using Kind = SessionMessage::Kind;
        std::optional<Kind> kind;
        bool hasPayload = true;
        if (side_ == Side::Tool) {
            if (name == "REQUEST")
                kind = Kind::Request;
            else if (name == "STOP")
                kind = Kind::Stop, hasPayload = false;
        } else {
            if (name == "READY")
                kind = Kind::Ready, hasPayload = false;
            else if (name == "PROGRESS")
                kind = Kind::Progress;
            else if (name == "REPLY")
                kind = Kind::Reply;
        }
        if (!kind || hasPayload != (space >= 0)) {
            failed_ = true;
            break;
        }
        if (!hasPayload) {
            ready_.push_back({*kind, {}});
            at = newline + 1;
            continue;
        }
        const std::optional<qsizetype> length = parseLength(header.mid(space + 1));
        if (!length) {
            failed_ = true;
            break;
        }
        if (buffer_.size() - (newline + 1) < *length)
            break;  // the payload is still coming
        ready_.push_back({*kind, buffer_.mid(newline + 1, *length)});
        at = newline + 1 + *length;
    }
    if (failed_)
        buffer_.clear();
    else
        buffer_.remove(0, at);
}
