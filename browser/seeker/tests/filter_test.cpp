#include "SeekerFilter.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Up to maxLength characters drawn from `alphabet`; a surrogate pair in it is drawn whole.
QString randomTextOf(const QString &alphabet, std::mt19937 &rng, int maxLength) {
    QString s;
    const int n = int(rng() % uint32_t(maxLength + 1));
    for (int i = 0; i < n; ++i) {
        const QChar c = alphabet.at(int(rng() % uint32_t(alphabet.size())));
        if (c.isHighSurrogate())
            s += alphabet.mid(alphabet.indexOf(c), 2);
        else if (!c.isLowSurrogate())
            s += c;
    }
    return s;
}

struct FilterCase {
    const char *text;
    bool findInPaths;
    QStringList passing;   // of the list below
};

TEST(SeekerFilter, ExamplesFromNamesAndPaths) {
    const QStringList scanList = {
        "/Samples/Drums/Kick 01.aif", "/Samples/808KICK.wav",      "/Samples/Kik.aif",
        "/Samples/Kick Snare Combo.aif", "/Samples/Snare Kick.aif", "/Samples/Drums/k1.aif",
        "/Samples/kick/hat.wav",
    };
    const FilterCase cases[] = {
        {"kick", false, {"/Samples/Drums/Kick 01.aif", "/Samples/808KICK.wav", "/Samples/Kick Snare Combo.aif",
                         "/Samples/Snare Kick.aif"}},
        // One literal phrase: the inner space is part of it.
        {"kick snare", false, {"/Samples/Kick Snare Combo.aif"}},
        // A trailing space is kept.
        {"kick ", false, {"/Samples/Drums/Kick 01.aif", "/Samples/Kick Snare Combo.aif"}},
        {"Drums", false, {}},
        {"Drums", true, {"/Samples/Drums/Kick 01.aif", "/Samples/Drums/k1.aif"}},
        {"kick", true, {"/Samples/Drums/Kick 01.aif", "/Samples/808KICK.wav", "/Samples/Kick Snare Combo.aif",
                        "/Samples/Snare Kick.aif", "/Samples/kick/hat.wav"}},
        {"/", true, scanList},
        {"/", false, {}},
        {"", false, scanList},
        {"", true, scanList},
        {"SAMPLES", true, scanList},
        {"k", false, {"/Samples/Drums/Kick 01.aif", "/Samples/808KICK.wav", "/Samples/Kik.aif",
                      "/Samples/Kick Snare Combo.aif", "/Samples/Snare Kick.aif", "/Samples/Drums/k1.aif"}},
        {".AIF", false, {"/Samples/Drums/Kick 01.aif", "/Samples/Kik.aif", "/Samples/Kick Snare Combo.aif",
                         "/Samples/Snare Kick.aif", "/Samples/Drums/k1.aif"}},
        {"kick 01.aiff", false, {}},
    };
    for (const FilterCase &c : cases) {
        EXPECT_EQ(seekerFilterPaths(&scanList, c.text, c.findInPaths), c.passing)
            << '"' << c.text << "\" in paths " << c.findInPaths;
    }
}

TEST(SeekerFilter, NoScanListGivesNoRows) {
    EXPECT_TRUE(seekerFilterPaths(nullptr, "", false).isEmpty());
    EXPECT_TRUE(seekerFilterPaths(nullptr, "kick", true).isEmpty());
}

// The fast matcher must agree with Qt's own case-insensitive search, including characters
// whose case folding lands on ASCII (Kelvin sign, long s), Greek final sigma, dotted capital I,
// surrogate pairs, and phrases longer and shorter than the eight-unit blocks it scans.
TEST(SeekerPhraseMatcher, AgreesWithQtCaseInsensitiveSearch) {
    const QString alphabet = QString::fromUtf8("aAkKsSiI \u212A\u017F\u0130\u0131\u03C3\u03C2\u03A3\u00DF\u00E9\u00C9/._-")
                             + QString::fromUcs4(U"\U0001F3B5\U00010400\U00010428");
    std::mt19937 rng(12345);
    auto randomText = [&](int maxLength) { return randomTextOf(alphabet, rng, maxLength); };
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        const QString phrase = randomText(round % 50 == 0 ? 12 : 3);
        const QString subject = randomText(40);
        const bool expected = QStringView(subject).contains(phrase, Qt::CaseInsensitive);
        matches += expected;
        ASSERT_EQ(SeekerPhraseMatcher(phrase).matches(subject), expected)
            << "phrase \"" << phrase.toStdString() << "\" subject \"" << subject.toStdString() << '"';
    }
    EXPECT_GT(matches, 1000);   // the sample exercises both answers
}

}  // namespace

namespace {

// A library-sized list of names with Kelvin signs and mixed case: every passing path once,
// in list order, for whole paths and for names, as Qt's own search finds them.
TEST(SeekerFilterPaths, LongListsKeepListOrder) {
    QStringList paths;
    std::mt19937 rng(99);
    const char *words[] = {"Kick", "kICK", "Snare", "hat", "\u212Aick", "Loop"};
    for (int i = 0; i < 150001; ++i)
        paths.append(QString::fromUtf8("//Lib/%1 %2/%3 %4.wav")
                         .arg(QString::fromUtf8(words[rng() % 6]))
                         .arg(i)
                         .arg(QString::fromUtf8(words[rng() % 6]))
                         .arg(i % 977));
    for (const bool inPaths : {true, false}) {
        QStringList expected;
        for (const QString &p : paths) {
            const QStringView subject = inPaths ? QStringView(p) : QStringView(p).mid(p.lastIndexOf('/') + 1);
            if (subject.contains(QStringLiteral("kick"), Qt::CaseInsensitive))
                expected.append(p);
        }
        EXPECT_EQ(seekerFilterPaths(&paths, QStringLiteral("kick"), inPaths), expected) << inPaths;
    }
}

}  // namespace

namespace {

// The folded copy must give exactly what the search of each path gives: same paths, same
// order, for names and whole paths, with characters that fold across byte lengths (Kelvin
// sign to "k", capital sharp s, dotted I, final sigma), surrogate pairs in paths and phrases,
// slashes in the phrase, trailing slashes, the root, empty paths and shared folders.
TEST(SeekerFoldedList, AgreesWithTheSearchOfEachPath) {
    const QString alphabet =
        QString::fromUtf8("aAkKsS/ \u212A\u017F\u0130\u0131\u03C3\u03C2\u03A3\u00DF\u1E9E\u00E9\u00C9\u00FF")
        + QString::fromUcs4(U"\U00010400\U00010428");
    std::mt19937 rng(2026);
    auto randomText = [&](int maxLength) { return randomTextOf(alphabet, rng, maxLength); };
    QStringList list = {"", "/", "//", "/a/", "/Kick/", "kick", "/K\u212Aick//"};
    for (int i = 0; i < 3000; ++i)
        list.append(randomText(30));
    // Many files in few folders, as in a sample library: a folder's text is kept once.
    QStringList folders;
    for (int i = 0; i < 6; ++i)
        folders.append(randomText(12) + '/');
    for (int i = 0; i < 3000; ++i)
        list.append(folders.at(int(rng() % 6)) + randomText(10));
    SeekerFoldedList folded;
    int passing = 0;
    for (int round = 0; round < 1500; ++round) {
        const QString phrase = randomText(round % 25 == 0 ? 6 : 2);
        for (const bool inPaths : {false, true}) {
            const QStringList expected = seekerFilterPaths(&list, phrase, inPaths);
            passing += int(expected.size());
            ASSERT_EQ(folded.filter(list, phrase, inPaths), expected)
                << "phrase \"" << phrase.toStdString() << "\" in paths " << inPaths;
        }
    }
    EXPECT_GT(passing, 100000);   // the sample exercises both answers
    EXPECT_LT(folded.memoryBytes(), size_t(list.size()) * 200);
}

// The copy follows its list: changing an element in place, removing, appending or replacing
// the list is seen, and the filter answers for the list as it is now.
TEST(SeekerFoldedList, FollowsChangesOfItsList) {
    QStringList list = {"/Lib/Kick 1.wav", "/Lib/Snare.wav", "/Lib/kick 2.wav", "/Kick/hat.wav"};
    SeekerFoldedList folded;
    folded.update(list);
    EXPECT_TRUE(folded.isFor(list));
    EXPECT_EQ(folded.filter(list, "kick", false), QStringList({"/Lib/Kick 1.wav", "/Lib/kick 2.wav"}));

    const QStringList copy = list;   // another share of the same storage is the same list
    EXPECT_TRUE(folded.isFor(copy));

    list[1] = "/Lib/Snare \u212Aick.wav";   // in place: same size
    EXPECT_FALSE(folded.isFor(list));
    EXPECT_EQ(folded.filter(list, "KICK", false),
              QStringList({"/Lib/Kick 1.wav", "/Lib/Snare \u212Aick.wav", "/Lib/kick 2.wav"}));
    EXPECT_TRUE(folded.isFor(list));

    list.removeAll("/Lib/Kick 1.wav");
    EXPECT_EQ(folded.filter(list, "kick", true),
              QStringList({"/Lib/Snare \u212Aick.wav", "/Lib/kick 2.wav", "/Kick/hat.wav"}));
    list.append("/New/KICK.aif");
    EXPECT_EQ(folded.filter(list, "kick.aif", false), QStringList({"/New/KICK.aif"}));

    const QStringList other = {"/Other/Kick.wav", "/Other/Pad.wav", "/Other/kick.wav"};
    EXPECT_EQ(folded.filter(other, "kick", false), QStringList({"/Other/Kick.wav", "/Other/kick.wav"}));
    EXPECT_FALSE(folded.isFor(list));

    folded.clear();
    EXPECT_FALSE(folded.isFor(other));
    EXPECT_EQ(folded.filter(other, "pad", false), QStringList({"/Other/Pad.wav"}));
    EXPECT_EQ(folded.filter(QStringList(), "pad", false), QStringList());
}

// The library-sized list through the folded copy: one folding, many phrases, list order.
TEST(SeekerFoldedList, LongListsKeepListOrder) {
    QStringList paths;
    std::mt19937 rng(77);
    const char *words[] = {"Kick", "kICK", "Snare", "hat", "\u212Aick", "Loop", "Stra\u00DFe", "\u03A3\u03C3\u03C2"};
    for (int i = 0; i < 150001; ++i)
        paths.append(QString::fromUtf8("//Lib/%1 %2/%3 %4.wav")
                         .arg(QString::fromUtf8(words[rng() % 8]))
                         .arg(i)
                         .arg(QString::fromUtf8(words[rng() % 8]))
                         .arg(i % 977));
    SeekerFoldedList folded;
    folded.update(paths);
    for (const char *phrase : {"kick", "K", "\u03C3\u03C3", "strasse", "stra\u00DF", "/lib/kick 1", "wav", "7.wav"})
        for (const bool inPaths : {true, false})
            EXPECT_EQ(folded.filter(paths, QString::fromUtf8(phrase), inPaths),
                      seekerFilterPaths(&paths, QString::fromUtf8(phrase), inPaths))
                << phrase << ' ' << inPaths;
}

}  // namespace
