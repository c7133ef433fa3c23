// RTF read through our converter into a QTextDocument: the text a reader sees and its styles.
#include "QtPrinters.h"
#include "RtfConverter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {
QString plain(const QByteArray &rtf) {
    const auto r = RtfConverter::toHtml(rtf);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    QTextDocument doc;
    doc.setHtml(r.html);
    return doc.toPlainText();
}

// The character format at the first occurrence of `word`.
QTextCharFormat formatOf(QTextDocument &doc, const QString &word) {
    QTextCursor c = doc.find(word);
    EXPECT_FALSE(c.isNull()) << word.toStdString();
    return c.charFormat();
}
}  // namespace

TEST(RtfConverter, TextAsTheReaderSeesIt) {
    struct Case {
        const char *rtf;
        const char *text;
    } cases[] = {
        {"{\\rtf1\\ansi Hello world}", "Hello world"},
        {"{\\rtf1 one\\par two\\par}", "one\ntwo"},
        // An empty paragraph is a blank line.
        {"{\\rtf1 one\\par\\par two}", "one\n \ntwo"},
        {"{\\rtf1 a\\line b}", "a\nb"},
        // Escaped braces and backslash; the space after a control word is its delimiter.
        {"{\\rtf1 \\{x\\} \\\\ \\b bold\\b0 }", "{x} \\ bold"},
        // Windows-1252 hex characters, Unicode with its fallback characters skipped.
        {"{\\rtf1 caf\\'e9 \\'80 \\u8364? \\uc2\\u8212xxend}", "café € € —end"},
        {"{\\rtf1 \\u-3913?}", "\uf0b7"},
        // Tables, styles, pictures and unknown starred destinations hold no text.
        {"{\\rtf1{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{\\s0 Normal;}}"
         "{\\*\\generator Writer;}{\\*\\whatever hidden}{\\pict\\pngblip 89504e}shown}",
         "shown"},
        {"{\\rtf1 x\\tab y}", "x    y"},
        {"{\\rtf1 \\ldblquote q\\rdblquote  \\emdash  \\bullet }", "\u201cq\u201d \u2014 \u2022"},
        // Text after the document's outer group is not part of it.
        {"{\\rtf1 in}out", "in"},
    };
    for (const auto &c : cases) EXPECT_EQ(plain(c.rtf), QString::fromUtf8(c.text)) << c.rtf;
}

TEST(RtfConverter, StylesColoursAlignmentAndLinks) {
    const QByteArray rtf =
        "{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "\\pard\\qc\\b\\fs36 Title\\b0\\par"
        "\\pard{\\i slanted} \\ul under\\ulnone  \\cf2 blue\\cf0  {\\b\\cf1 red}\\plain  plain\\par"
        "{\\field{\\*\\fldinst{HYPERLINK \"http://127.0.0.1/page.html\"}}{\\fldrslt the link}} after}";
    const auto r = RtfConverter::toHtml(rtf);
    ASSERT_TRUE(r.ok);
    QTextDocument doc;
    doc.setHtml(r.html);
    EXPECT_EQ(doc.toPlainText(), "Title\nslanted under blue red plain\nthe link after");

    EXPECT_EQ(doc.firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    const auto title = formatOf(doc, "Title");
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 18.0);
    EXPECT_TRUE(formatOf(doc, "slanted").fontItalic());
    EXPECT_FALSE(formatOf(doc, "slanted").fontWeight() == QFont::Bold);
    EXPECT_TRUE(formatOf(doc, "under").fontUnderline());
    EXPECT_EQ(formatOf(doc, "blue").foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatOf(doc, "red").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(formatOf(doc, "red").fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatOf(doc, "plain").fontUnderline());
    const auto link = formatOf(doc, "the link");
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), "http://127.0.0.1/page.html");
    EXPECT_FALSE(formatOf(doc, "after").isAnchor());
}

TEST(RtfConverter, RefusesWhatIsNotRtfOrNestsTooDeeply) {
    EXPECT_FALSE(RtfConverter::toHtml("plain text").ok);
    EXPECT_FALSE(RtfConverter::toHtml("").ok);
    const QByteArray deep = "{\\rtf1 " + QByteArray(RtfConverter::kMaxDepth + 5, '{') + "x";
    const auto r = RtfConverter::toHtml(deep);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    // Unbalanced but shallow input is read as far as it goes.
    EXPECT_EQ(plain("{\\rtf1 {{ cut off"), "cut off");
    EXPECT_EQ(plain("{\\rtf1 trailing\\"), "trailing");
    EXPECT_EQ(plain("{\\rtf1 half\\'e"), "half");
}
