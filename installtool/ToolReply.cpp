#include "ToolReply.h"

namespace {
const QByteArray kOpen = QByteArrayLiteral("<INSTALL_ERROR>");
const QByteArray kClose = QByteArrayLiteral("</INSTALL_ERROR>");
}  // namespace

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
