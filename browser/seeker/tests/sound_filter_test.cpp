// The Seeker's filter terms: what they read as, what they let through, and the facts they take
// from the analysis index.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "AnalysisStore.h"
#include "SeekerSoundFilter.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
using Range = SeekerQuery::Range;
using Kind = SeekerQuery::Kind;
}  // namespace

TEST(SeekerSoundFilter, TermsReadAsRangesAndTheRestIsThePhrase) {
    struct Case {
        const char *text;
        const char *phrase;
        std::optional<Range> bpm, seconds, loudness;
        Kind kind;
    };
    const Case cases[] = {
        {"kick", "kick", {}, {}, {}, Kind::Any},
        {"  two  spaces ", "  two  spaces ", {}, {}, {}, Kind::Any},  // no term: exactly as typed
        {"loop", "loop", {}, {}, {}, Kind::Any},                       // a word of the name alone
        {"bpm:120-128", "", Range{120, 128}, {}, {}, Kind::Any},
        {"deep bpm:120-128 kick", "deep kick", Range{120, 128}, {}, {}, Kind::Any},
        {"bpm:>=120", "", Range{120, kInf}, {}, {}, Kind::Any},
        {"BPM:90", "", Range{89.5, 90.5}, {}, {}, Kind::Any},
        {"bpm:120..128", "", Range{120, 128}, {}, {}, Kind::Any},
        {"len:<2s", "", {}, Range{-kInf, 2}, {}, Kind::Any},
        {"len:2-8s", "", {}, Range{2, 8}, {}, Kind::Any},
        {"len:>500ms", "", {}, Range{0.5, kInf}, {}, Kind::Any},
        {"len:1.5min", "", {}, Range{85.5, 94.5}, {}, Kind::Any},
        {"loud:>-14", "", {}, {}, Range{-14, kInf}, Kind::Any},
        {"loud:-30--20", "", {}, {}, Range{-30, -20}, Kind::Any},
        {"is:loop", "", {}, {}, {}, Kind::Loop},
        {"is:oneshot snare", "snare", {}, {}, {}, Kind::OneShot},
        {"loop bpm:120-128", "", Range{120, 128}, {}, {}, Kind::Loop},
        {"oneshot len:<1s", "", {}, Range{-kInf, 1}, {}, Kind::OneShot},
        // Not terms: stay in the phrase.
        {"bpm:fast", "bpm:fast", {}, {}, {}, Kind::Any},
        {"len:2parsecs kick", "len:2parsecs kick", {}, {}, {}, Kind::Any},
        {"track:1 bpm:100", "track:1", Range{99.5, 100.5}, {}, {}, Kind::Any},
    };
    for (const Case &c : cases) {
        const SeekerQuery q = parseSeekerQuery(QString::fromUtf8(c.text));
        EXPECT_EQ(q.phrase, QString::fromUtf8(c.phrase)) << c.text;
        EXPECT_EQ(q.bpm, c.bpm) << c.text;
        ASSERT_EQ(bool(q.seconds), bool(c.seconds)) << c.text;
        if (q.seconds) {
            // Lengths in minutes and milliseconds are converted: near, or the same infinity.
            for (const auto &[got, want] : {std::pair{q.seconds->first, c.seconds->first},
                                            std::pair{q.seconds->second, c.seconds->second}}) {
                if (std::isinf(want)) EXPECT_EQ(got, want) << c.text;
                else EXPECT_NEAR(got, want, 1e-9) << c.text;
            }
        }
        EXPECT_EQ(q.loudness, c.loudness) << c.text;
        EXPECT_EQ(q.kind, c.kind) << c.text;
    }
}

TEST(SeekerSoundFilter, OnlyFilesTheIndexKnowsToFitPass) {
    QTemporaryDir data;
    srk::analysis::AnalysisStore store;
    ASSERT_TRUE(store.open(srk::analysis::storeFile(data.path().toStdString())));
    auto row = [](const char *path, double bpm, double seconds, double lufs, bool loop, bool analysed = true) {
        srk::analysis::StoredSound r;
        r.path = path;
        r.analysed = analysed;
        r.sound.bpm = bpm;
        r.sound.seconds = seconds;
        r.sound.loudness = lufs;
        r.sound.loop = loop;
        return r;
    };
    std::vector<srk::analysis::StoredSound> rows = {
        row("/lib/loops/Funk 124.wav", 124.0, 7.74, -12.0, true),
        row("/lib/loops/Slow 90.wav", 90.0, 10.6, -18.0, true),
        row("/lib/hits/Kick.wav", 0.0, 0.4, -9.0, false),
        row("/lib/hits/Crash.wav", 0.0, 2.5, -20.0, false),
        row("/lib/hits/Broken.wav", 0.0, 0.0, -1000.0, false, false),
    };
    ASSERT_TRUE(store.put(rows));
    SeekerSoundIndex index(data.path());
    // Paths as the column browser forms them (two leading slashes) find their rows.
    const QStringList list = {"//lib/loops/Funk 124.wav", "//lib/loops/Slow 90.wav", "//lib/hits/Kick.wav",
                              "//lib/hits/Crash.wav",     "//lib/hits/Broken.wav",   "//lib/hits/New.wav"};
    auto pass = [&](const char *text) { return seekerFilterBySound(list, parseSeekerQuery(text), index); };
    EXPECT_EQ(pass("bpm:120-128"), QStringList{"//lib/loops/Funk 124.wav"});
    EXPECT_EQ(pass("is:loop len:>8s"), QStringList{"//lib/loops/Slow 90.wav"});
    EXPECT_EQ(pass("is:oneshot"), (QStringList{"//lib/hits/Kick.wav", "//lib/hits/Crash.wav"}));
    EXPECT_EQ(pass("len:<2s"), QStringList{"//lib/hits/Kick.wav"});
    EXPECT_EQ(pass("loud:>-14"), (QStringList{"//lib/loops/Funk 124.wav", "//lib/hits/Kick.wav"}));
    EXPECT_EQ(pass("kick"), list);  // no term: the name filter alone decides
    // The index changes: the next filter sees it.
    std::vector<srk::analysis::StoredSound> more = {row("/lib/hits/New.wav", 0.0, 0.2, -10.0, false)};
    ASSERT_TRUE(store.put(more));
    EXPECT_EQ(pass("len:<0.3s"), QStringList{"//lib/hits/New.wav"});
}
