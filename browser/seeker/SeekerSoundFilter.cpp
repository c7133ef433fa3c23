#include "SeekerSoundFilter.h"

#include "AnalysisStore.h"
#include "SrkUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Measure { Bpm, Length, Loudness };

// A number with an optional unit, in the measure's own unit (seconds for a length).
std::optional<double> readValue(const QString &text, Measure measure) {
    static const QRegularExpression number(QStringLiteral("^(-?\\d+(?:\\.\\d+)?)\\s*([a-z]*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = number.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    double v = m.captured(1).toDouble();
    const QString unit = m.captured(2).toLower();
    switch (measure) {
    case Measure::Bpm:
        if (!unit.isEmpty() && unit != QLatin1String("bpm")) return std::nullopt;
        break;
    case Measure::Length:
        if (unit == QLatin1String("ms")) v /= 1000.0;
        else if (unit == QLatin1String("m") || unit == QLatin1String("min")) v *= 60.0;
        else if (!unit.isEmpty() && unit != QLatin1String("s") && unit != QLatin1String("sec")) return std::nullopt;
        break;
    case Measure::Loudness:
        if (!unit.isEmpty() && unit != QLatin1String("lufs") && unit != QLatin1String("lu") && unit != QLatin1String("db"))
            return std::nullopt;
        break;
    }
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// "<v", "<=v", ">v", ">=v", "a-b", "a..b" or "v" as an inclusive range.
std::optional<SeekerQuery::Range> readRange(const QString &text, Measure measure) {
    for (const QLatin1String op : {QLatin1String("<="), QLatin1String(">="), QLatin1String("<"), QLatin1String(">")})
        if (text.startsWith(op)) {
            const std::optional<double> v = readValue(text.mid(op.size()), measure);
            if (!v) return std::nullopt;
            return op.front() == '<' ? SeekerQuery::Range{-kInf, *v} : SeekerQuery::Range{*v, kInf};
        }
    // A range: the separator is ".." or a "-" that follows a digit or unit (so "-30--20"
    // reads as -30 to -20).
    static const QRegularExpression range(QStringLiteral("^(-?\\d+(?:\\.\\d+)?\\s*[a-z]*)\\s*(?:\\.\\.|-)\\s*(-?\\d.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = range.match(text);
    if (m.hasMatch()) {
        QString low = m.captured(1), high = m.captured(2);
        // "2-8s": the unit of the upper end is the unit of both.
        static const QRegularExpression bare(QStringLiteral("^-?\\d+(?:\\.\\d+)?$"));
        static const QRegularExpression unitOf(QStringLiteral("[a-z]+$"), QRegularExpression::CaseInsensitiveOption);
        if (bare.match(low.trimmed()).hasMatch()) low += unitOf.match(high).captured(0);
        const std::optional<double> a = readValue(low, measure), b = readValue(high, measure);
        if (!a || !b) return std::nullopt;
        return SeekerQuery::Range{std::min(*a, *b), std::max(*a, *b)};
    }
    const std::optional<double> v = readValue(text, measure);
    if (!v) return std::nullopt;
    // One value: the tempo within half a beat a minute, a length within 5 %, a loudness
    // within half a unit.
    switch (measure) {
    case Measure::Bpm: return SeekerQuery::Range{*v - 0.5, *v + 0.5};
    case Measure::Length: return SeekerQuery::Range{*v * 0.95, *v * 1.05};
    case Measure::Loudness: return SeekerQuery::Range{*v - 0.5, *v + 0.5};
    }
    return std::nullopt;
}

bool within(const std::optional<SeekerQuery::Range> &range, double v) {
    return !range || (v >= range->first && v <= range->second);
}

}  // namespace

bool SeekerQuery::matches(const SeekerSoundFacts &f) const {
    if (!hasTerms()) return true;
    if (!f.analysed) return false;
    if (kind == Kind::Loop && !f.loop) return false;
    if (kind == Kind::OneShot && f.bpm > 0.0) return false;
    if (bpm && !(f.bpm > 0.0 && within(bpm, f.bpm))) return false;
    if (!within(seconds, f.seconds)) return false;
    if (loudness && !(f.loudness > -999.0 && within(loudness, f.loudness))) return false;
    return true;
}

SeekerQuery parseSeekerQuery(const QString &text) {
    SeekerQuery query;
    struct Token {
        qsizetype start, length;
        QString word;
    };
    QList<Token> tokens;
    static const QRegularExpression word(QStringLiteral("\\S+"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        tokens.append({m.capturedStart(), m.capturedLength(), m.captured()});
    }
    QList<bool> isTerm(tokens.size(), false);
    bool colonTerm = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString lower = tokens[i].word.toLower();
        const qsizetype colon = lower.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        const QString key = lower.left(colon), value = lower.mid(colon + 1);
        std::optional<SeekerQuery::Range> range;
        if (key == QLatin1String("bpm") && (range = readRange(value, Measure::Bpm))) query.bpm = range;
        else if ((key == QLatin1String("len") || key == QLatin1String("length")) && (range = readRange(value, Measure::Length)))
            query.seconds = range;
        else if (key == QLatin1String("loud") && (range = readRange(value, Measure::Loudness))) query.loudness = range;
        else if (key == QLatin1String("is") && value == QLatin1String("loop")) query.kind = SeekerQuery::Kind::Loop;
        else if (key == QLatin1String("is") && (value == QLatin1String("oneshot") || value == QLatin1String("one-shot")))
            query.kind = SeekerQuery::Kind::OneShot;
        else continue;
        isTerm[i] = true;
        colonTerm = true;
    }
    if (colonTerm)
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            const QString lower = tokens[i].word.toLower();
            if (lower == QLatin1String("loop")) query.kind = SeekerQuery::Kind::Loop;
            else if (lower == QLatin1String("oneshot")) query.kind = SeekerQuery::Kind::OneShot;
            else continue;
            isTerm[i] = true;
        }
    if (!query.hasTerms()) {
        query.phrase = text;  // taken exactly as typed
        return query;
    }
    // The text without its terms: each term goes with the white space before it.
    QString rest;
    qsizetype from = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!isTerm[i]) continue;
        qsizetype cut = tokens[i].start;
        while (cut > from && text.at(cut - 1).isSpace()) --cut;
        rest += text.mid(from, cut - from);
        from = tokens[i].start + tokens[i].length;
    }
    rest += text.mid(from);
    query.phrase = rest.trimmed();
    return query;
}

QString seekerAnalysisFolder() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Soundrake");
    QDir().mkpath(folder);
    return folder;
}

bool SeekerSoundIndex::refresh() {
    srk::analysis::AnalysisStore store;
    const std::string file = srk::analysis::storeFile(QFile::encodeName(folder_).toStdString());
    if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(file)))) {
        facts_.clear();
        generation_ = 0;
        return true;
    }
    if (!store.open(file)) return false;
    const uint64_t now = store.generation();
    if (now == generation_) return true;
    facts_.clear();
    const bool ok = store.forEach([this](const srk::analysis::StoredSound &row) {
        SeekerSoundFacts f;
        f.analysed = row.analysed;
        f.bpm = row.sound.bpm;
        f.seconds = row.sound.seconds;
        f.loudness = row.sound.loudness;
        f.loop = row.sound.loop;
        facts_.insert(QByteArray::fromStdString(row.path), f);
    });
    generation_ = ok ? now : UINT64_MAX;
    return ok;
}

std::optional<SeekerSoundFacts> SeekerSoundIndex::facts(const QString &path) {
    if (generation_ == UINT64_MAX) refresh();
    const auto it = facts_.constFind(QByteArray::fromStdString(srk::analysis::indexKey(SrkUtils::nativePath(path))));
    if (it == facts_.constEnd()) return std::nullopt;
    return *it;
}

QStringList seekerFilterBySound(const QStringList &rows, const SeekerQuery &query, SeekerSoundIndex &index) {
    if (!query.hasTerms()) return rows;
    index.refresh();
    QStringList kept;
    for (const QString &path : rows) {
        const std::optional<SeekerSoundFacts> f = index.facts(path);
        if (f && query.matches(*f)) kept.append(path);
    }
    return kept;
}

QString seekerSoundCellText(const QString &column, const SeekerSoundFacts &f) {
    if (!f.analysed)
        return QString();
    if (column == QLatin1String("bpm"))
        return f.bpm > 0.0 ? QString::number(f.bpm, 'f', 1) : QString();
    if (column == QLatin1String("length")) {
        if (f.seconds < 60.0)
            return QString::number(f.seconds, 'f', f.seconds < 10.0 ? 2 : 1) + QStringLiteral(" s");
        const int whole = int(std::lround(f.seconds));
        return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    }
    if (column == QLatin1String("loudness"))
        return f.loudness > -999.0 ? QString::number(f.loudness, 'f', 1) + QStringLiteral(" LUFS") : QString();
    return QString();
}
