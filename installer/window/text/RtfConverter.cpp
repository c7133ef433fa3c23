/*
 * Converts RTF to HTML in one pass over the bytes. Converter keeps a stack of GroupState. A '{'
 * pushes a copy of the current state and a '}' pops it, so formatting and destination changes end
 * with their group. Control words change the top state or emit characters. Literal and decoded
 * characters pass through appendRaw and appendText into para_, wrapped in a span that matches the
 * current CharState. \par, and the end of input when text is pending, move para_ into body_ as a
 * <p>. Fields work in steps: text under fldinst is collected, a HYPERLINK target is taken when
 * that group closes, fldrslt opens the <a>, and the end of the result group closes it.
 */
#include "RtfConverter.h"

#include <QList>
#include <QStringList>

#include <array>
#include <vector>

namespace {

// The Windows-1252 characters 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QChar fromCp1252(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return QChar(kCp1252High[c - 0x80]);
    return QChar(c);
}

// Only Text and FieldResult produce visible output; FieldInstruction collects into fieldInst_, and
// the others swallow what they get.
enum class Dest { Text, Skip, FontTable, ColorTable, FieldInstruction, FieldResult };

struct CharState {
    bool bold = false, italic = false, underline = false;
    // 24 half-points is 12pt, the size at which spans leave out font-size.
    int halfPoints = 24;
    // An index into colors_; 0 means no explicit colour.
    int color = 0;
    // Equality lets openSpanFor keep an open span when the state has not changed.
    bool operator==(const CharState &) const = default;
};

struct GroupState {
    CharState chars;
    Dest dest = Dest::Text;
    int unicodeSkip = 1;
    QString align;  // "" left, "center", "right", "justify"
};

QString escape(const QString &s) { return s.toHtmlEscaped(); }

class Converter {
public:
    explicit Converter(const QByteArray &in) : in_(in) {}

    RtfConverter::Result run() {
        RtfConverter::Result r;
        stack_.push_back(GroupState{});
        // This bottom entry is never popped (closeGroup stops at one entry), so text before the
        // first '{' is dropped.
        stack_.back().dest = Dest::Skip;  // nothing counts before the outer group opens
        pos_ = 0;
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                // The stack counts the bottom entry, so 256 nested groups fit (257 entries) and
                // the 257th '{' is refused.
                if (int(stack_.size()) > RtfConverter::kMaxDepth) {
                    r.error = QStringLiteral("RTF groups nested too deeply");
                    return r;
                }
                GroupState g = stack_.back();
                // A new group inherits its parent's state; only the document's outermost group
                // turns the bottom entry's Skip into Text.
                if (stack_.size() == 1) g.dest = Dest::Text;
                stack_.push_back(g);
                ++pos_;
                // Set only right after '{', so \* marks a skipped destination only as the first
                // token of a group, as in {\*\foo ...}.
                pendingDestination_ = true;
            } else if (c == '}') {
                ++pos_;
                closeGroup();
                // Bytes after the closing brace of the outermost group are ignored.
                if (stack_.size() == 1) break;  // the document's outer group ended
            } else if (c == '\\') {
                controlWord();
                pendingDestination_ = false;
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                pendingDestination_ = false;
                // The byte value is used directly as the code point.
                appendRaw(QChar(static_cast<unsigned char>(c)));
                ++pos_;
            }
        }
        // With false, the last paragraph is written only if it holds text, so a trailing \par adds
        // no empty paragraph.
        finishParagraph(false);
        r.ok = true;
        r.html = QStringLiteral("<html><body>") + body_ + QStringLiteral("</body></html>");
        return r;
    }

private:
    GroupState &cur() { return stack_.back(); }

    void closeGroup() {
        if (stack_.size() <= 1) return;
        const GroupState closing = stack_.back();
        stack_.pop_back();
        // A group nested inside the instruction shares its destination, so the instruction is
        // handled only when its outermost group closes.
        if (closing.dest == Dest::FieldInstruction && stack_.back().dest != Dest::FieldInstruction) {
            // The instruction text "HYPERLINK "url"" names the link of the result that follows.
            const QString inst = fieldInst_.trimmed();
            fieldInst_.clear();
            if (inst.startsWith(QLatin1String("HYPERLINK"))) {
                // mid(9) removes the nine letters of HYPERLINK. For 'HYPERLINK "page.html" \o tip'
                // the quoted part gives page.html; without quotes the first word is taken.
                QString target = inst.mid(9).trimmed();
                const qsizetype q1 = target.indexOf(QLatin1Char('"'));
                const qsizetype q2 = q1 >= 0 ? target.indexOf(QLatin1Char('"'), q1 + 1) : -1;
                if (q1 >= 0 && q2 > q1)
                    target = target.mid(q1 + 1, q2 - q1 - 1);
                else
                    target = target.section(QLatin1Char(' '), 0, 0);
                // The target waits here until fldrslt opens the link.
                pendingLink_ = target;
            }
        } else if (closing.dest == Dest::FieldResult && stack_.back().dest != Dest::FieldResult) {
            closeLink();
        } else if (closing.dest == Dest::FontTable || closing.dest == Dest::ColorTable) {
            // nothing kept beyond the table itself
        }
    }

    void closeLink() {
        if (!linkOpen_) return;
        // The span is closed first, so the tags nest as </span></a>.
        closeSpan();
        para_ += QStringLiteral("</a>");
        linkOpen_ = false;
    }

    // Reads one control word or control symbol at pos_ (which holds the backslash).
    void controlWord() {
        ++pos_;
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (!isLetter(c)) {
            ++pos_;
            switch (c) {
            // A control symbol is a backslash and one non-letter; escaped braces and backslashes
            // become literal text.
            case '\\': case '{': case '}': appendRaw(QChar(c)); break;
            case '~': appendRaw(QChar(0x00A0)); break;
            case '-': break;  // optional hyphen
            case '_': appendRaw(QChar(0x2011)); break;
            case '*': if (pendingDestination_) cur().dest = Dest::Skip; break;
            case '\'': hexChar(); break;
            case '\r': case '\n': paragraph(); break;
            default: break;
            }
            return;
        }
        const qsizetype start = pos_;
        while (pos_ < in_.size() && isLetter(in_[pos_]) && pos_ - start < 32) ++pos_;
        const QByteArray word = in_.mid(start, pos_ - start);
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            // Only the first 10 digits count, which keeps the value within range; further digits
            // are consumed and ignored.
            if (digits < 10) param = param * 10 + (in_[pos_] - '0');
            ++digits;
            ++pos_;
            hasParam = true;
        }
        if (negative) param = -param;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter space belongs to the word
        apply(word, hasParam, param);
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    void hexChar() {
        // A \' cut short at the end of input ends parsing.
        if (pos_ + 2 > in_.size()) {
            pos_ = in_.size();
            return;
        }
        bool ok = false;
        const int v = in_.mid(pos_, 2).toInt(&ok, 16);
        pos_ += 2;
        if (!ok) return;
        if (skipAfterUnicode_ > 0) {
            --skipAfterUnicode_;
            return;
        }
        appendText(fromCp1252(static_cast<unsigned char>(v)));
    }

    void apply(const QByteArray &w, bool hasParam, long long p) {
        GroupState &g = cur();
        const bool on = !hasParam || p != 0;
        // Destinations that hold no document text.
        static const QList<QByteArray> kSkipped = {
            "stylesheet", "info", "pict", "object", "header", "footer", "headerl", "headerr",
            "headerf", "footerl", "footerr", "footerf", "footnote", "listtable", "listoverridetable",
            "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
            "datastore", "filetbl", "revtbl", "nonshppict", "bkmkstart", "bkmkend", "pntext",
            "pntxta", "pntxtb", "expandedcolortbl"};
        if (w == "fonttbl") { g.dest = Dest::FontTable; return; }
        // The table is cleared so entries take their RTF indices; the usual leading ";" fills
        // index 0, which \cf0 never uses.
        if (w == "colortbl") { g.dest = Dest::ColorTable; colors_.clear(); colorPart_ = {0, 0, 0}; return; }
        if (kSkipped.contains(w)) { g.dest = Dest::Skip; return; }
        if (w == "fldinst") { g.dest = Dest::FieldInstruction; return; }
        if (w == "fldrslt") {
            g.dest = Dest::FieldResult;
            // The link opens only when a HYPERLINK instruction came before this result.
            if (!pendingLink_.isEmpty()) {
                closeSpan();
                para_ += QStringLiteral("<a href=\"%1\">").arg(escape(pendingLink_));
                linkOpen_ = true;
                pendingLink_.clear();
            }
            return;
        }
        if (g.dest == Dest::ColorTable) {
            // A component outside 0..255 is clamped; a missing parameter gives 0.
            const int v = int(qBound(0LL, p, 255LL));
            if (w == "red") colorPart_[0] = v;
            else if (w == "green") colorPart_[1] = v;
            else if (w == "blue") colorPart_[2] = v;
            return;
        }
        if (w == "b") g.chars.bold = on;
        else if (w == "i") g.chars.italic = on;
        else if (w == "ul") g.chars.underline = on;
        else if (w == "ulnone") g.chars.underline = false;
        else if (w == "fs") g.chars.halfPoints = hasParam && p > 0 && p < 2000 ? int(p) : 24;
        else if (w == "cf") g.chars.color = hasParam && p >= 0 && p < 10000 ? int(p) : 0;
        else if (w == "plain") g.chars = CharState{};
        else if (w == "pard") g.align.clear();
        else if (w == "qc") g.align = QStringLiteral("center");
        else if (w == "qr") g.align = QStringLiteral("right");
        else if (w == "qj") g.align = QStringLiteral("justify");
        else if (w == "ql") g.align.clear();
        else if (w == "par" || w == "sect") paragraph();
        else if (w == "line") appendMarkup(QStringLiteral("<br/>"));
        else if (w == "tab") appendText(QChar('\t'));
        else if (w == "uc") g.unicodeSkip = hasParam && p >= 0 && p < 10 ? int(p) : 1;
        else if (w == "u" && hasParam) {
            long long code = p < 0 ? p + 65536 : p;
            if (code < 0 || code > 0xFFFF) code = 0xFFFD;
            appendText(QChar(char16_t(code)));
            skipAfterUnicode_ = g.unicodeSkip;
            return;
        }
        else if (w == "emdash") appendText(QChar(0x2014));
        else if (w == "endash") appendText(QChar(0x2013));
        else if (w == "bullet") appendText(QChar(0x2022));
        else if (w == "lquote") appendText(QChar(0x2018));
        else if (w == "rquote") appendText(QChar(0x2019));
        else if (w == "ldblquote") appendText(QChar(0x201C));
        else if (w == "rdblquote") appendText(QChar(0x201D));
    }

    // A character read literally from the input: ends a table entry in the colour table.
    void appendRaw(QChar ch) {
        if (cur().dest == Dest::ColorTable) {
            if (ch == QLatin1Char(';')) {
                // Each ';' closes one colour entry; red 255, green 128 and blue 0 give "#ff8000".
                colors_ << QStringLiteral("#%1%2%3")
                               .arg(colorPart_[0], 2, 16, QLatin1Char('0'))
                               .arg(colorPart_[1], 2, 16, QLatin1Char('0'))
                               .arg(colorPart_[2], 2, 16, QLatin1Char('0'));
                colorPart_ = {0, 0, 0};
            }
            return;
        }
        if (skipAfterUnicode_ > 0) {
            --skipAfterUnicode_;
            return;
        }
        appendText(ch);
    }

    void appendText(QChar ch) {
        const Dest d = cur().dest;
        if (d == Dest::FieldInstruction) {
            // Instruction text is capped at 4096 characters.
            if (fieldInst_.size() < 4096) fieldInst_ += ch;
            return;
        }
        if (d != Dest::Text && d != Dest::FieldResult) return;
        openSpanFor(cur().chars);
        if (ch == QLatin1Char('\t'))
            para_ += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
        else
            para_ += escape(QString(ch));
        paraHasText_ = true;
    }

    void appendMarkup(const QString &m) {
        const Dest d = cur().dest;
        if (d != Dest::Text && d != Dest::FieldResult) return;
        para_ += m;
        paraHasText_ = true;
    }

    void openSpanFor(const CharState &s) {
        // Any change in the formatting closes the span and opens a new one; default formatting
        // gives an empty style attribute.
        if (spanOpen_ && spanState_ == s) return;
        closeSpan();
        QStringList style;
        if (s.bold) style << QStringLiteral("font-weight:bold");
        if (s.italic) style << QStringLiteral("font-style:italic");
        if (s.underline) style << QStringLiteral("text-decoration:underline");
        if (s.halfPoints != 24) style << QStringLiteral("font-size:%1pt").arg(s.halfPoints / 2.0);
        // An index of 0 or past the end of the table adds no colour.
        if (s.color > 0 && s.color < colors_.size()) style << QStringLiteral("color:%1").arg(colors_[s.color]);
        para_ += QStringLiteral("<span style=\"%1\">").arg(style.join(QLatin1Char(';')));
        spanOpen_ = true;
        spanState_ = s;
    }

    void closeSpan() {
        if (!spanOpen_) return;
        para_ += QStringLiteral("</span>");
        spanOpen_ = false;
    }

    void paragraph() {
        const Dest d = cur().dest;
        if (d != Dest::Text && d != Dest::FieldResult) return;
        finishParagraph(true);
    }

    void finishParagraph(bool always) {
        // The link and span close at every paragraph end, so each <p> holds complete markup.
        closeLink();
        closeSpan();
        // \par passes true, so an empty paragraph is still written, holding &nbsp;, to keep the
        // gap.
        if (!always && !paraHasText_) return;
        // The alignment in force at the end of the paragraph applies to the whole paragraph.
        const QString &align = cur().align;
        // RTF paragraphs have no space around them; empty paragraphs make the gaps.
        body_ += align.isEmpty() ? QStringLiteral("<p style=\"margin:0\">")
                                 : QStringLiteral("<p style=\"margin:0\" align=\"%1\">").arg(align);
        body_ += paraHasText_ ? para_ : QStringLiteral("&nbsp;");
        body_ += QStringLiteral("</p>\n");
        para_.clear();
        paraHasText_ = false;
    }

    // Only a reference is kept, so the array must outlive the Converter; toHtml builds and runs it
    // in one expression.
    const QByteArray &in_;
    qsizetype pos_ = 0;
    std::vector<GroupState> stack_;
    bool pendingDestination_ = false;
    int skipAfterUnicode_ = 0;
    // Starts with one empty entry so a \cf before any colour table finds nothing at index 0.
    QStringList colors_ = {QString()};
    std::array<int, 3> colorPart_{0, 0, 0};
    QString fieldInst_, pendingLink_;
    bool linkOpen_ = false;
    QString body_, para_;
    bool paraHasText_ = false;
    bool spanOpen_ = false;
    CharState spanState_;
};

}  // namespace

namespace RtfConverter {

// Leading spaces, tabs and line breaks are skipped, so "  \n{\rtf1" counts as RTF; the check is
// case-sensitive.
bool looksLikeRtf(const QByteArray &data) {
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    return data.mid(i, 5) == "{\\rtf";
}

Result toHtml(const QByteArray &rtf) {
    // Refused input always carries a reason in error, with ok false.
    if (!looksLikeRtf(rtf)) {
        Result r;
        r.error = QStringLiteral("not an RTF document");
        return r;
    }
    return Converter(rtf).run();
}

}  // namespace RtfConverter
