// The analysis layer: what is measured of a sound, the index on disk and the neighbour graph
// over it, and a run over a folder as the window and the command line start it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AnalysisRun.h"
#include "AnalysisStore.h"
#include "HostileFiles.h"
#include "NeighbourIndex.h"
#include "SoundAnalysis.h"
#include "SynthKit.h"

using namespace srk::analysis;

namespace {

std::string folderOf(const QTemporaryDir &dir) { return dir.path().toStdString(); }

std::vector<float> sine(double hz, double seconds, double amplitude) {
    std::vector<float> x(size_t(seconds * synthkit::kRate));
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / synthkit::kRate));
    return x;
}

SoundDescription describe(const std::string &path) {
    SoundDescription d;
    std::string error;
    EXPECT_TRUE(describeSound(path, &d, &error)) << path << ": " << error;
    return d;
}

StoredSound rowFor(const std::string &path, float first) {
    StoredSound r;
    r.path = path;
    r.stamp = {100, 5, 1, 2};
    r.analysed = true;
    r.sound.seconds = 1.0;
    r.sound.timbre.fill(0.0f);
    r.sound.timbre[0] = first;
    return r;
}

// A sound dying away as a drum's body does (by e in a quarter of a second).
std::vector<float> decaying(std::vector<float> x) {
    for (size_t i = 0; i < x.size(); ++i) x[i] *= float(std::exp(-double(i) / (0.25 * synthkit::kRate)));
    return x;
}

// Where measuresOfWritten writes a sound: NAME<gain>.wav in dir.
std::string writtenPath(const QTemporaryDir &dir, const std::string &name, double gain) {
    return folderOf(dir) + "/" + name + std::to_string(int(gain)) + ".wav";
}

// The unscaled timbre measures of a sound written into dir at a gain (writtenPath).
TimbreMeasures measuresOfWritten(const QTemporaryDir &dir, const std::string &name, const std::vector<float> &sound,
                                 double gain) {
    const std::string path = writtenPath(dir, name, gain);
    TimbreMeasures m{};
    std::string error;
    EXPECT_TRUE(synthkit::writeWav(path, sound, gain)) << path;
    EXPECT_TRUE(timbreMeasures(path, &m, &error)) << path << ": " << error;
    return m;
}

// Puts n rows "/lib/<i>.wav" into the open store, row i lying at i on the first axis.
void putNumberedRows(AnalysisStore &store, int n) {
    std::vector<StoredSound> rows;
    for (int i = 0; i < n; ++i) rows.push_back(rowFor("/lib/" + std::to_string(i) + ".wav", float(i)));
    ASSERT_TRUE(store.put(rows));
}

// A neighbour graph as hnswlib saves it (16 links a node, every node on the ground layer only,
// each linked to the one before and after), of n vectors of `dimensions` values: vector i has
// 1000 + i as its first value and the label i + 1.
void writeGraphOfVectorLength(const std::string &file, size_t dimensions, size_t n) {
    const size_t links0 = 32 * sizeof(unsigned) + sizeof(unsigned);
    const size_t perElement = links0 + dimensions * sizeof(float) + sizeof(size_t);
    std::ofstream out(file, std::ios::binary);
    auto put = [&](const auto &v) { out.write(reinterpret_cast<const char *>(&v), sizeof v); };
    put(size_t(0));                          // where the ground layer starts
    put(n), put(n), put(perElement);         // capacity, count, bytes per vector
    put(links0 + dimensions * sizeof(float)), put(links0);  // where the label and data start
    put(int(0)), put(unsigned(0));           // top level, entry point
    put(size_t(16)), put(size_t(32)), put(size_t(16)), put(1.0 / std::log(16.0)), put(size_t(100));
    for (size_t i = 0; i < n; ++i) {
        std::vector<unsigned> links(33, 0);
        if (i > 0) links[1 + links[0]++] = unsigned(i - 1);
        if (i + 1 < n) links[1 + links[0]++] = unsigned(i + 1);
        out.write(reinterpret_cast<const char *>(links.data()), std::streamsize(links0));
        std::vector<float> v(dimensions, 0.0f);
        v[0] = float(1000 + i);
        out.write(reinterpret_cast<const char *>(v.data()), std::streamsize(v.size() * sizeof(float)));
        put(size_t(i + 1));
    }
    for (size_t i = 0; i < n; ++i) put(unsigned(0));  // no upper layers
}

}  // namespace

TEST(SoundDescription, MeasuresFormatPeakAndLoudness) {
    QTemporaryDir dir;
    const std::string loud = folderOf(dir) + "/loud.wav", quiet = folderOf(dir) + "/quiet.wav";
    const std::string hit = folderOf(dir) + "/hit.wav", silence = folderOf(dir) + "/silence.wav";
    ASSERT_TRUE(synthkit::writeWav(loud, sine(1000.0, 4.0, 0.5), 0.0, 2));
    ASSERT_TRUE(synthkit::writeWav(quiet, sine(1000.0, 4.0, 0.5), -10.0, 2));
    ASSERT_TRUE(synthkit::writeWav(hit, synthkit::hat(0)));
    ASSERT_TRUE(synthkit::writeWav(silence, std::vector<float>(44100, 0.0f)));

    const SoundDescription a = describe(loud), b = describe(quiet), h = describe(hit), s = describe(silence);
    EXPECT_EQ(a.channels, 2);
    EXPECT_DOUBLE_EQ(a.rate, 44100.0);
    EXPECT_NEAR(a.seconds, 4.0, 1e-6);
    EXPECT_NEAR(a.peakDb, -6.02, 0.01);
    // Two channels of a 1 kHz tone at -6 dBFS: -9 dB of power each, +3 dB for two, +0.7 dB
    // of K-weighting at 1 kHz and the -0.691 of the loudness formula.
    EXPECT_NEAR(a.loudness, -6.02, 0.1);
    EXPECT_NEAR(a.loudness - b.loudness, 10.0, 0.05);
    EXPECT_NEAR(a.maxShortTerm, a.loudness, 0.2);
    EXPECT_FALSE(a.silent);
    // A one-shot shorter than the gating block still has a loudness; silence has none.
    EXPECT_GT(h.loudness, -60.0);
    EXPECT_LT(h.loudness, 0.0);
    EXPECT_TRUE(s.silent);
    EXPECT_EQ(s.loudness, kNoLevel);
    EXPECT_EQ(s.peakDb, kNoLevel);
    // The timbre does not depend on the level.
    const SoundDescription q = describe(quiet);
    for (int i = 0; i < kTimbreDimensions; ++i) EXPECT_NEAR(a.timbre[size_t(i)], q.timbre[size_t(i)], 0.02) << i;
}

TEST(SoundDescription, HostileFilesAreRefusedOrMeasuredWithoutHarm) {
    QTemporaryDir dir;
    const std::string base = folderOf(dir);
    auto write = [](const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    write(base + "/empty.wav", "");
    write(base + "/text.wav", "not a sound at all, only a few words\n");
    write(base + "/header.wav", std::string("RIFF\xff\xff\xff\xffWAVEfmt ", 16));
    ASSERT_EQ(::mkfifo((base + "/pipe.wav").c_str(), 0600), 0);
    ::mkdir((base + "/folder.wav").c_str(), 0700);
    // Many channels and few frames: every buffer sized by the file's own counts.
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1024;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE *f = sf_open((base + "/wide.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<float> frames(300 * 1024, 0.25f);
        sf_writef_float(f, frames.data(), 300);
        sf_close(f);
    }
    struct Case {
        const char *name;
        bool readable;
    };
    for (const Case c : {Case{"empty.wav", false}, Case{"text.wav", false}, Case{"header.wav", false},
                         Case{"pipe.wav", false}, Case{"folder.wav", false}, Case{"missing.wav", false},
                         Case{"wide.wav", true}}) {
        const std::string path = base + "/" + c.name;
        EXPECT_TRUE(srk::hostile::finishesWithin(20, [&] {
            SoundDescription d;
            std::string error;
            const bool ok = describeSound(path, &d, &error);
            return ok == c.readable && (ok || !error.empty());
        })) << c.name;
    }
    const SoundDescription wide = describe(base + "/wide.wav");
    EXPECT_EQ(wide.channels, 1024);
    EXPECT_EQ(wide.frames, 300);
}

// Sounds of seven kinds, each in four variants at different levels: every sound's nearest
// neighbours are of its own kind.
TEST(Similarity, EachKindFindsItsOwnKindFirst) {
    QTemporaryDir dir;
    NeighbourIndex graph("");
    std::map<int64_t, std::string> kindOf;
    std::map<int64_t, TimbreVector> vectors;
    int64_t id = 0;
    const double gains[] = {0.0, -6.0, -14.0, -3.0};
    for (const synthkit::Kind &kind : synthkit::kinds())
        for (int v = 0; v < 4; ++v) {
            const std::string path = folderOf(dir) + "/" + kind.name + std::to_string(v) + ".wav";
            ASSERT_TRUE(synthkit::writeWav(path, kind.make(v), gains[v]));
            const SoundDescription d = describe(path);
            ASSERT_FALSE(d.silent) << path;
            graph.add(++id, d.timbre);
            kindOf[id] = kind.name;
            vectors[id] = d.timbre;
        }
    int right = 0, total = 0;
    for (const auto &[query, kind] : kindOf) {
        const std::vector<Neighbour> near = graph.nearest(vectors[query], 3, query);
        ASSERT_EQ(near.size(), 3u);
        EXPECT_EQ(kindOf[near[0].id], kind) << kind << " query " << query << " found " << kindOf[near[0].id];
        EXPECT_LE(near[0].distance, near[1].distance);
        for (const Neighbour &n : near) right += kindOf[n.id] == kind, ++total;
    }
    EXPECT_GE(right * 10, total * 9) << right << " of " << total;
}

// The pitch of the body (what tells a kick from a tom) is the clearest low tone, found between
// the spectrum's bins, whatever the level and whatever sounds above 500 Hz.
TEST(SoundDescription, BodyPitchIsTheLowTone) {
    constexpr size_t kBodyPitch = 40;  // log2 Hz, in the bands part (SoundAnalysis.h)
    QTemporaryDir dir;
    struct Case {
        const char *name;
        double hz;
        std::vector<float> sound;
    };
    std::vector<float> withHigh = sine(62.0, 0.8, 0.4), high = sine(2000.0, 0.8, 0.5);
    for (size_t i = 0; i < withHigh.size(); ++i) withHigh[i] += high[i];
    const std::vector<Case> cases = {{"kick", 55.0, decaying(sine(55.0, 0.8, 0.8))},
                                     {"tom", 150.0, decaying(sine(150.0, 0.8, 0.8))},
                                     {"snare body", 330.0, decaying(sine(330.0, 0.8, 0.8))},
                                     {"low under a louder high tone", 62.0, decaying(withHigh)}};
    for (const Case &c : cases)
        for (double gain : {0.0, -24.0}) {
            const TimbreMeasures m = measuresOfWritten(dir, c.name, c.sound, gain);
            // Bins are 21.5 Hz apart at this rate: 3 % at 55 Hz needs the interpolation.
            EXPECT_NEAR(std::exp2(m[kBodyPitch]), c.hz, c.hz * 0.03) << c.name << " at " << gain << " dB";
        }
}

// How clearly the body has a pitch (what tells a ringing drum from a noise of the same length):
// high for a low tone, whatever its level and whatever sounds above it, nothing for noises even
// where their energy lies below 500 Hz.
TEST(SoundDescription, BodyToneIsClearForTonesOnly) {
    constexpr size_t kTone = 53;  // the tone part (SoundAnalysis.h)
    QTemporaryDir dir;
    std::vector<float> withNoise = decaying(sine(80.0, 0.8, 0.8)), hiss = synthkit::noise(0.8, 4.0, 3000.0, true, 5u);
    for (size_t i = 0; i < withNoise.size(); ++i) withNoise[i] += 0.3f * hiss[i];
    struct Case {
        const char *name;
        std::vector<float> sound;
        bool tonal;
    };
    const std::vector<Case> cases = {{"kick", decaying(sine(55.0, 0.8, 0.8)), true},
                                     {"tom", decaying(sine(150.0, 0.8, 0.8)), true},
                                     {"tom under hiss", withNoise, true},
                                     {"low noise", synthkit::noise(0.8, 4.0, 300.0, false, 3u), false},
                                     {"hat", synthkit::hat(1), false},
                                     {"snare noise", synthkit::noise(0.3, 12.0, 5000.0, false, 9u), false}};
    for (const Case &c : cases) {
        double loud = 0.0;
        for (double gain : {0.0, -24.0}) {
            const TimbreMeasures m = measuresOfWritten(dir, c.name, c.sound, gain);
            if (c.tonal) EXPECT_GT(m[kTone], 0.3) << c.name << " at " << gain << " dB";
            else EXPECT_LT(m[kTone], 0.1) << c.name << " at " << gain << " dB";
            if (gain == 0.0) loud = m[kTone];
            else EXPECT_NEAR(m[kTone], loud, 0.02) << c.name;
        }
    }
}

// The body's pitch counts as far as the body clearly has one: clear bodies a kick's and a tom's
// apart land apart in the vector, the same at any level; for noises, whose strongest low bin is
// chance (here from about 80 Hz to 450 Hz), it counts half or less (their tone stays under 0.1).
TEST(SoundDescription, BodyPitchCountsWhereTheBodyIsClear) {
    constexpr size_t kBodyPitch = 40, kBody = 54;  // the bands part and the body part (SoundAnalysis.h)
    QTemporaryDir dir;
    struct Case {
        const char *name;
        std::vector<float> sound;
        double hz;  // 0: no clear body
    };
    const std::vector<Case> cases = {{"kick body", decaying(sine(45.0, 0.8, 0.8)), 45.0},
                                     {"tom body", decaying(sine(110.0, 0.8, 0.8)), 110.0},
                                     {"low noise", synthkit::noise(0.8, 4.0, 150.0, false, 3u), 0.0},
                                     {"noise", synthkit::noise(0.8, 4.0, 400.0, false, 4u), 0.0},
                                     {"hat", synthkit::hat(1), 0.0},
                                     {"snare noise", synthkit::noise(0.3, 12.0, 5000.0, false, 9u), 0.0}};
    std::map<std::string, float> scaled;
    for (const Case &c : cases)
        for (double gain : {0.0, -24.0}) {
            const TimbreMeasures m = measuresOfWritten(dir, c.name, c.sound, gain);
            const std::string at = std::string(c.name) + " at " + std::to_string(int(gain)) + " dB";
            if (c.hz > 0.0) {
                EXPECT_NEAR(m[kBody], std::log2(c.hz / 100.0), 0.1) << at;
                const float v = describe(writtenPath(dir, c.name, gain)).timbre[kBody];
                if (gain == 0.0) scaled[c.name] = v;
                else EXPECT_NEAR(v, scaled[c.name], 0.02) << at;
            } else {
                const double ungated = m[kBodyPitch] - std::log2(100.0);
                EXPECT_LE(std::abs(m[kBody]), 0.5 * std::abs(ungated))
                    << at << ": strongest low bin at " << std::exp2(m[kBodyPitch]) << " Hz";
            }
        }
    // Over half the body part's weight apart (a tom's body about an octave above a kick's).
    EXPECT_GT(scaled["tom body"] - scaled["kick body"], 0.3f);
}

// The partials of the high range (what tells a cymbal's or cowbell's metal from a hat's or
// snare's noise): high where a few partials ring above 3 kHz (their strongest over 30x the
// range's mean), low for noises however bright (about 6x),
// the same at any level; a kick, with next to nothing above 3 kHz, sits in the middle (taken
// alone, its faint high range would pass for a noise).
TEST(SoundDescription, HighPartialsTellMetalFromNoise) {
    constexpr size_t kPartials = 55;  // the partials part (SoundAnalysis.h)
    QTemporaryDir dir;
    auto ringing = [](std::initializer_list<double> partials, double seconds, double decay) {
        std::vector<float> x(size_t(seconds * synthkit::kRate), 0.0f);
        for (double hz : partials) {
            const std::vector<float> s = sine(hz, seconds, 0.12);
            for (size_t i = 0; i < x.size(); ++i) x[i] += s[i];
        }
        for (size_t i = 0; i < x.size(); ++i) x[i] *= float(std::exp(-double(i) / (decay * synthkit::kRate)));
        return x;
    };
    // Metal over a hiss a tenth its level, as a struck plate sounds.
    std::vector<float> metal = ringing({3270.0, 4120.0, 5310.0, 6480.0, 7730.0, 8590.0}, 2.0, 0.6);
    const std::vector<float> hiss = synthkit::noise(2.0, 1.6, 5000.0, true, 41u);
    for (size_t i = 0; i < metal.size(); ++i) metal[i] += 0.1f * hiss[i];
    struct Case {
        const char *name;
        std::vector<float> sound;
        int expected;  // 1 partials, -1 noise, 0 no high range
    };
    const std::vector<Case> cases = {{"metal", metal, 1},
                                     {"bell partials", ringing({3520.0, 4930.0, 6110.0}, 0.4, 0.1), 1},
                                     {"noise cymbal", synthkit::cymbal(0), -1},
                                     {"hat", synthkit::hat(1), -1},
                                     {"snare rattle", synthkit::noise(0.3, 14.0, 2000.0, true, 9u), -1},
                                     {"kick", synthkit::kick(1), 0}};
    std::map<std::string, float> scaled;
    for (const Case &c : cases) {
        double loud = 0.0;
        for (double gain : {0.0, -24.0}) {
            const TimbreMeasures m = measuresOfWritten(dir, c.name, c.sound, gain);
            const std::string at = std::string(c.name) + " at " + std::to_string(int(gain)) + " dB";
            if (c.expected > 0) EXPECT_GT(m[kPartials], 0.2) << at;
            else if (c.expected < 0) EXPECT_LT(m[kPartials], -0.2) << at;
            else EXPECT_NEAR(m[kPartials], 0.0, 0.05) << at;
            if (gain == 0.0) loud = m[kPartials];
            else EXPECT_NEAR(m[kPartials], loud, 0.05) << at;
        }
        scaled[c.name] = describe(writtenPath(dir, c.name, 0.0)).timbre[kPartials];
    }
    // Metal and a noise cymbal of like length and brightness lie over half the part's weight apart.
    EXPECT_GT(scaled["metal"] - scaled["noise cymbal"], 0.25f);
}

TEST(AnalysisStore, RowsFollowRenamesRemovalsAndChanges) {
    QTemporaryDir dir;
    AnalysisStore store;
    std::string error;
    ASSERT_TRUE(store.open(storeFile(folderOf(dir)), &error)) << error;
    const std::string odd = std::string("/lib/a/sub/\xff\xfe name.wav");
    std::vector<StoredSound> rows = {rowFor("/lib/a/x.wav", 1), rowFor(odd, 2), rowFor("/lib/ab/y.wav", 3),
                                     rowFor("/lib/a.wav", 4)};
    ASSERT_TRUE(store.put(rows, &error)) << error;
    const uint64_t afterPut = store.generation();
    EXPECT_TRUE(store.isCurrent("/lib/a/x.wav", {100, 5, 1, 2}));
    EXPECT_FALSE(store.isCurrent("/lib/a/x.wav", {100, 6, 1, 2}));
    EXPECT_FALSE(store.isCurrent("/lib/none.wav", {100, 5, 1, 2}));
    EXPECT_EQ(store.find(odd)->sound.timbre[0], 2.0f);

    // A folder renamed: its rows follow with their ids; a neighbour whose name only begins
    // the same ("ab", "a.wav") stays.
    ASSERT_TRUE(store.rename("/lib/a", "/lib/c", &error)) << error;
    EXPECT_FALSE(store.find("/lib/a/x.wav"));
    EXPECT_EQ(store.find("/lib/c/x.wav")->id, rows[0].id);
    EXPECT_EQ(store.find("/lib/c/sub/\xff\xfe name.wav")->id, rows[1].id);
    EXPECT_TRUE(store.find("/lib/ab/y.wav"));
    EXPECT_TRUE(store.find("/lib/a.wav"));
    // A file renamed over another: the other's row goes.
    ASSERT_TRUE(store.rename("/lib/a.wav", "/lib/ab/y.wav", &error)) << error;
    EXPECT_EQ(store.find("/lib/ab/y.wav")->id, rows[3].id);

    ASSERT_TRUE(store.remove({"/lib/c"}, &error)) << error;
    EXPECT_EQ(store.count(), 1);
    std::set<int64_t> written, removed;
    ASSERT_TRUE(store.changesSince(afterPut, [&](const StoredSound &r) { written.insert(r.id); },
                                   [&](int64_t id) { removed.insert(id); }));
    EXPECT_EQ(written, (std::set<int64_t>{rows[3].id}));
    EXPECT_EQ(removed, (std::set<int64_t>{rows[0].id, rows[1].id, rows[2].id}));
}

TEST(NeighbourIndex, SavedGraphCatchesUpWithTheStoreAndSurvivesDamage) {
    QTemporaryDir dir;
    const std::string folder = folderOf(dir);
    AnalysisStore store;
    ASSERT_TRUE(store.open(storeFile(folder)));
    ASSERT_NO_FATAL_FAILURE(putNumberedRows(store, 200));
    {
        NeighbourIndex graph(neighbourFile(folder));
        ASSERT_TRUE(graph.sync(store));
        EXPECT_EQ(graph.size(), 200u);
        ASSERT_TRUE(graph.save());
    }
    // Another process changes the store: one row removed, one added, one moved in space.
    {
        AnalysisStore other;
        ASSERT_TRUE(other.open(storeFile(folder)));
        ASSERT_TRUE(other.remove({"/lib/50.wav"}));
        std::vector<StoredSound> more = {rowFor("/lib/new.wav", 50.2f), rowFor("/lib/7.wav", 150.4f)};
        ASSERT_TRUE(other.put(more));
    }
    auto check = [&](NeighbourIndex &graph) {
        ASSERT_TRUE(graph.sync(store));
        TimbreVector q{};
        q[0] = 50.0f;
        const std::vector<Neighbour> near = graph.nearest(q, 2);
        ASSERT_EQ(near.size(), 2u);
        EXPECT_EQ(store.findId(near[0].id)->path, "/lib/new.wav");
        EXPECT_NEAR(near[0].distance, 0.2, 1e-4);
        q[0] = 150.4f;
        EXPECT_EQ(store.findId(graph.nearest(q, 1)[0].id)->path, "/lib/7.wav");
        EXPECT_EQ(graph.size(), 200u);
    };
    {
        NeighbourIndex graph(neighbourFile(folder));
        check(graph);
    }
    // A graph cut short on disk is built again from the store.
    ASSERT_EQ(::truncate(neighbourFile(folder).c_str(), 1000), 0);
    NeighbourIndex damaged(neighbourFile(folder));
    check(damaged);
}

// A graph saved by a version whose vectors had another length or another meaning (its stamp
// still matching the store) is not read as if it were today's: it is built again from the
// store's rows.
TEST(NeighbourIndex, GraphOfAnotherVectorLengthOrVersionIsBuiltAgain) {
    QTemporaryDir dir;
    const std::string folder = folderOf(dir);
    AnalysisStore store;
    ASSERT_TRUE(store.open(storeFile(folder)));
    ASSERT_NO_FATAL_FAILURE(putNumberedRows(store, 50));
    auto writeGraph = [&](size_t dimensions, const std::string &version) {
        writeGraphOfVectorLength(neighbourFile(folder), dimensions, 60);
        struct stat st {};
        ASSERT_EQ(::stat(neighbourFile(folder).c_str(), &st), 0);
        std::ofstream(neighbourFile(folder) + ".generation")
            << store.generation() << ' ' << static_cast<unsigned long long>(st.st_size) << version << '\n';
    };
    const std::string today = " " + std::to_string(kTimbreVersion);
    TimbreVector q{};
    {
        // The same file with today's length is taken as it is (its stamp says it is current).
        writeGraph(kTimbreDimensions, today);
        NeighbourIndex current(neighbourFile(folder));
        ASSERT_TRUE(current.sync(store));
        EXPECT_EQ(current.size(), 60u);
        q[0] = 1020.1f;
        const std::vector<Neighbour> near = current.nearest(q, 1);
        ASSERT_EQ(near.size(), 1u);
        EXPECT_EQ(near[0].id, 21);
    }
    // Today's length, but vectors of the version before, or of a stamp that names no version.
    for (const std::string &older : {" " + std::to_string(kTimbreVersion - 1), std::string()}) {
        writeGraph(kTimbreDimensions, older);
        NeighbourIndex stale(neighbourFile(folder));
        ASSERT_TRUE(stale.sync(store));
        EXPECT_EQ(stale.size(), 50u) << "version '" << older << "'";
        q[0] = 20.1f;
        ASSERT_EQ(stale.nearest(q, 1).size(), 1u);
        EXPECT_EQ(store.findId(stale.nearest(q, 1)[0].id)->path, "/lib/20.wav");
    }
    writeGraph(kTimbreDimensions - 1, today);
    NeighbourIndex graph(neighbourFile(folder));
    ASSERT_TRUE(graph.sync(store));
    EXPECT_EQ(graph.size(), 50u);
    q[0] = 20.1f;
    const std::vector<Neighbour> near = graph.nearest(q, 1);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(store.findId(near[0].id)->path, "/lib/20.wav");
    EXPECT_NEAR(near[0].distance, 0.1, 1e-4);
    // Saved in today's layout, it is read back as it is.
    ASSERT_TRUE(graph.save());
    NeighbourIndex again(neighbourFile(folder));
    ASSERT_TRUE(again.sync(store));
    EXPECT_EQ(again.size(), 50u);
    EXPECT_EQ(store.findId(again.nearest(q, 1)[0].id)->path, "/lib/20.wav");
}

TEST(AnalysisRun, SecondRunReusesAndFollowsEditsMovesAndDeletions) {
    QTemporaryDir data, lib;
    const std::string root = folderOf(lib), folder = folderOf(data);
    ::mkdir((root + "/sub").c_str(), 0755);
    std::vector<std::string> files;
    for (int v = 0; v < 3; ++v)
        for (const char *kind : {"kick", "hat"}) {
            files.push_back(root + "/" + kind + std::to_string(v) + ".wav");
            ASSERT_TRUE(synthkit::writeWav(files.back(), std::string(kind) == "kick" ? synthkit::kick(v) : synthkit::hat(v)));
        }
    auto run = [&](std::vector<std::string> list) {
        AnalysisRun r(folder, 2, 0);
        std::string error;
        EXPECT_TRUE(r.start(list, {root}, &error)) << error;
        EXPECT_TRUE(r.wait(&error)) << error;
        return r.progress();
    };
    AnalysisProgress p = run(files);
    EXPECT_EQ(p.analysed, 6u);
    EXPECT_EQ(p.failed, 0u);
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(run(files).analysed, 0u);

    AnalysisStore store;
    ASSERT_TRUE(store.open(storeFile(folder)));
    const int64_t movedId = store.find(files[1])->id;
    // Edited (a new sound), moved into a folder outside our sight, deleted.
    ASSERT_TRUE(synthkit::writeWav(files[0], synthkit::pad(0)));
    const std::string movedTo = root + "/sub/hat0.wav";
    ASSERT_EQ(::rename(files[1].c_str(), movedTo.c_str()), 0);
    ASSERT_EQ(::unlink(files[2].c_str()), 0);
    p = run({files[0], movedTo, files[3], files[4], files[5]});
    EXPECT_EQ(p.analysed, 1u);
    EXPECT_EQ(store.find(movedTo)->id, movedId);
    EXPECT_FALSE(store.find(files[1]));
    EXPECT_FALSE(store.find(files[2]));
    EXPECT_GT(store.find(files[0])->sound.seconds, 2.0);
    EXPECT_EQ(store.count(), 5);
}

// A row measured by an earlier version of the vector (its own version, and a vector one value
// shorter) is not searched among today's vectors, and the next run analyses that file again.
TEST(AnalysisRun, RowsOfAnEarlierVectorAreAnalysedAgain) {
    QTemporaryDir data, lib;
    const std::string folder = folderOf(data);
    const std::vector<std::string> files = {folderOf(lib) + "/kick.wav", folderOf(lib) + "/hat.wav"};
    ASSERT_TRUE(synthkit::writeWav(files[0], synthkit::kick(0)));
    ASSERT_TRUE(synthkit::writeWav(files[1], synthkit::hat(0)));
    auto run = [&] {
        AnalysisRun r(folder, 1, 0);
        EXPECT_TRUE(r.start(files));
        EXPECT_TRUE(r.wait());
        return r.progress().analysed;
    };
    ASSERT_EQ(run(), 2u);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(storeFile(folder).c_str(), &db), SQLITE_OK);
        const std::string sql = "UPDATE sounds SET version = " + std::to_string(kTimbreVersion - 1) +
                                ", timbre = substr(timbre, 1, length(timbre) - 4) WHERE path = ?1";
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_blob(st, 1, files[0].data(), int(files[0].size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
    }
    AnalysisStore store;
    ASSERT_TRUE(store.open(storeFile(folder)));
    NeighbourIndex stale("");
    ASSERT_TRUE(stale.sync(store));
    EXPECT_EQ(stale.size(), 1u);

    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(store.find(files[0])->version, kTimbreVersion);
    EXPECT_FALSE(store.find(files[0])->sound.silent);
    NeighbourIndex graph("");
    ASSERT_TRUE(graph.sync(store));
    EXPECT_EQ(graph.size(), 2u);
    EXPECT_EQ(run(), 0u);
}

TEST(AnalysisRun, PausesAndResumes) {
    QTemporaryDir data, lib;
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(folderOf(lib) + "/kick" + std::to_string(i) + ".wav");
        ASSERT_TRUE(synthkit::writeWav(files.back(), synthkit::kick(i % 4)));
    }
    AnalysisRun run(folderOf(data), 1, 0);
    ASSERT_TRUE(run.start(files));
    run.pause();
    // The file being measured when the pause came may still finish; nothing after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t atPause = run.progress().done;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(run.progress().done, atPause);
    EXPECT_TRUE(run.progress().paused);
    EXPECT_LT(atPause, files.size());
    run.resume();
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.progress().done, files.size());
}

// A process killed while it analyses leaves whole rows only, and the next run measures just
// what is missing.
TEST(AnalysisRun, AKillDuringAnalysisKeepsWholeRowsOnly) {
    QTemporaryDir data, lib;
    const std::string folder = folderOf(data);
    std::vector<std::string> files;
    // Enough sound that one worker is still measuring when the first batch is stored, however
    // fast the machine: a cymbal of two to three seconds is the longest of the kit's sounds.
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(folderOf(lib) + "/s" + std::to_string(i) + ".wav");
        ASSERT_TRUE(synthkit::writeWav(files.back(), synthkit::cymbal(i % 4), -double(i % 5)));
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AnalysisRun run(folder, 1, 0);
        if (!run.start(files)) ::_exit(3);
        run.wait();
        ::_exit(0);
    }
    // Killed once some rows are stored, while others are still being measured.
    int64_t stored = 0;
    for (int i = 0; i < 6000 && stored < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        AnalysisStore peek;
        if (peek.open(storeFile(folder))) stored = peek.count();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be killed";

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile(folder).c_str(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);

    AnalysisStore store;
    ASSERT_TRUE(store.open(storeFile(folder)));
    const int64_t before = store.count();
    EXPECT_GE(before, 1);
    EXPECT_LT(before, kFiles);
    store.forEach([](const StoredSound &row) {
        EXPECT_TRUE(row.analysed) << row.path;
        EXPECT_EQ(row.version, kTimbreVersion) << row.path;
        EXPECT_GT(row.sound.seconds, 0.0) << row.path;
    });
    AnalysisRun again(folder, 2, 0);
    ASSERT_TRUE(again.start(files));
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(int64_t(again.progress().analysed), kFiles - before);
    EXPECT_EQ(store.count(), kFiles);
}
