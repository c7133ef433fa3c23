#pragma once
// Turns an RTF document into HTML that QTextDocument shows: paragraphs with their alignment,
// bold, italic, underline, font sizes, colours from the colour table, tabs, line breaks,
// Windows-1252 and Unicode characters and HYPERLINK fields. Pictures, objects and the other
// destinations are skipped. Qt Core only, so it runs without a display.
#include <QByteArray>
#include <QString>

namespace RtfConverter {
// Nesting deeper than this is refused as broken input.
inline constexpr int kMaxDepth = 256;

struct Result {
    bool ok = false;
    QString html;
    QString error;  // why the input was refused
};

// Input that does not start with "{\rtf" is refused.
Result toHtml(const QByteArray &rtf);
// True when the bytes look like RTF (after leading white space).
bool looksLikeRtf(const QByteArray &data);
}  // namespace RtfConverter
