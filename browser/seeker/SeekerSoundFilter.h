#pragma once
// The Seeker's filter by what a file is, beside its name: terms in the filter text, taken
// from the analysis index.
//   bpm:120-128  bpm:>=120  bpm:90      tempo (a single value: within half a beat a minute)
//   len:<2s  len:2-8s  len:>500ms       length (seconds when no unit is given; ms, s, min)
//   loud:>-14  loud:-30--20             integrated loudness in LUFS
//   is:loop  is:oneshot                 a loop, or a sound without a beat (a one-shot)
// "loop" and "oneshot" alone are terms as well when the text holds another term; alone they
// stay words of the name, as the filter always read them. A term that does not read as one
// ("bpm:fast") is part of the text. What is left of the text, trimmed, is the phrase the name
// filter looks for. A file the index does not know passes no term.
// Plain logic and a cache of the index's facts; main thread.
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

struct SeekerSoundFacts {
    double bpm = 0.0;
    double seconds = 0.0;
    double loudness = -1000.0;  // LUFS; -1000: not measured
    bool loop = false;
    bool analysed = false;
};

struct SeekerQuery {
    using Range = std::pair<double, double>;  // inclusive
    enum class Kind { Any, Loop, OneShot };
    QString phrase;
    std::optional<Range> bpm, seconds, loudness;
    Kind kind = Kind::Any;
    bool hasTerms() const { return bpm || seconds || loudness || kind != Kind::Any; }
    bool matches(const SeekerSoundFacts &facts) const;
};

SeekerQuery parseSeekerQuery(const QString &text);

// The folder of the user's analysis index: $XDG_DATA_HOME/Soundrake.
QString seekerAnalysisFolder();

// The facts of the index's files, read once per change of the index and kept by path (the
// path's bytes as the index keeps them).
class SeekerSoundIndex {
public:
    explicit SeekerSoundIndex(QString folder = seekerAnalysisFolder()) : folder_(std::move(folder)) {}
    // The facts of path (as the Seeker lists it); nothing when the index does not know it.
    std::optional<SeekerSoundFacts> facts(const QString &path);
    // Reads the index again when it changed since it was read; false when it cannot be read.
    bool refresh();
    // Drops what was read (a file renamed or trashed through the window).
    void invalidate() { generation_ = UINT64_MAX; }

private:
    QString folder_;
    uint64_t generation_ = UINT64_MAX;
    QHash<QByteArray, SeekerSoundFacts> facts_;
};

// A table cell of the facts: "bpm" (one decimal; empty without a beat), "length" (seconds, or
// minutes and seconds), "loudness" (LUFS, one decimal).
QString seekerSoundCellText(const QString &column, const SeekerSoundFacts &facts);

// The paths of `rows` that pass the query's terms, in order (the phrase is not looked at).
QStringList seekerFilterBySound(const QStringList &rows, const SeekerQuery &query, SeekerSoundIndex &index);
