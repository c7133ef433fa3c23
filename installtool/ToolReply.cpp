#include "ToolReply.h"

namespace {
const QByteArray kOpen = QByteArrayLiteral("<INSTALL_ERROR>");
const QByteArray kClose = QByteArrayLiteral("</INSTALL_ERROR>");
const QByteArray kOutputOpen = QByteArrayLiteral("<SCRIPT_OUTPUT>");
const QByteArray kOutputClose = QByteArrayLiteral("</SCRIPT_OUTPUT>");
const QByteArray kNoteOpen = QByteArrayLiteral("<INSTALL_NOTE>");
const QByteArray kNoteClose = QByteArrayLiteral("</INSTALL_NOTE>");
}  // namespace

QByteArray frameToolNote(const QString &note) { return kNoteOpen + note.toUtf8().toBase64() + kNoteClose; }

QStringList toolReplyNotes(const QByteArray &output) {
    QStringList notes;
    for (qsizetype from = 0;;) {
        const qsizetype open = output.indexOf(kNoteOpen, from);
        if (open < 0)
            break;
        const qsizetype start = open + kNoteOpen.size();
        const qsizetype close = output.indexOf(kNoteClose, start);
        if (close < 0)
            break;
        notes << QString::fromUtf8(QByteArray::fromBase64(output.mid(start, close - start)));
        from = close + kNoteClose.size();
    }
    return notes;
}

QByteArray frameToolError(const QString &error) {
    return kOpen + error.toUtf8() + kClose;
}

std::optional<QString> toolReplyError(const QByteArray &output) {
    const qsizetype open = output.indexOf(kOpen);
    if (open < 0)
        return std::nullopt;
    const qsizetype start = open + kOpen.size();
    const qsizetype close = output.indexOf(kClose, start);
    if (close < 0)
        return std::nullopt;
    return QString::fromUtf8(output.mid(start, close - start));
}

QByteArray frameScriptOutput(const QByteArray &output) {
    return kOutputOpen + output.toBase64() + kOutputClose;
}

QByteArray toolReplyScriptOutput(const QByteArray &output) {
    const qsizetype open = output.indexOf(kOutputOpen);
    if (open < 0)
        return {};
    const qsizetype start = open + kOutputOpen.size();
    const qsizetype close = output.indexOf(kOutputClose, start);
    if (close < 0)
        return {};
    return QByteArray::fromBase64(output.mid(start, close - start));
}
