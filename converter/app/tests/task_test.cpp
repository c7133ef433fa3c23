// The conversion task on real files: names, destinations, nesting, windows, errors, sources.
#include "CRhythmboxLibrary.h"
#include "JorvFileSystem.h"
#include "TaskHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>

// A user whose only player library is under data (XDG_DATA_HOME), with no music folder and no
// session bus (no player to ask: the players are asked in the end-to-end test), for as long as it
// lives; the environment is put back afterwards.
class LibraryUser {
public:
    LibraryUser(const std::string &home, const std::string &data) {
        for (const char *name : kNames)
            mOld.push_back(qgetenv(name));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data));
        qputenv("XDG_MUSIC_DIR", QByteArray::fromStdString(home + "/no-music"));
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home));
    }
    ~LibraryUser() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (mOld[i].isEmpty())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], mOld[i]);
        }
    }

private:
    static constexpr const char *kNames[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_MUSIC_DIR"};
    std::vector<QByteArray> mOld;
};

class MavletTask : public ::testing::Test {
protected:
    std::string path(const std::string &rel) const { return dir.path().toStdString() + "/" + rel; }
    void mkdirs(const std::string &rel) { QDir().mkpath(QString::fromStdString(path(rel))); }
    QTemporaryDir dir;
    TaskHarness h;
};

TEST_F(MavletTask, NamesInTheSourcesFolderNeverReplaceAnything) {
    mkdirs("in");
    writeWave(path("in/Song.wav"), 0.3);
    std::ofstream(path("in/Song.m4a")) << "someone else's";
    std::ofstream(path("in/Song.wax")) << "the temporary name's first choice";
    CDropSettings s = fixedDestination(path("in"));
    s.destination = 1;   // same as original folder
    ASSERT_EQ(h.queueBatch(1, {path("in/Song.wav")}, s), 0);
    ASSERT_TRUE(h.waitDone({1}));
    EXPECT_EQ(listing(path("in")), (std::set<std::string>{"Song.wav", "Song.m4a", "Song.wax", "Song.1.m4a"}));
    EXPECT_EQ(readAll(path("in/Song.m4a")), "someone else's");
    EXPECT_EQ(readAll(path("in/Song.wax")), "the temporary name's first choice");
    ASSERT_EQ(h.reportsOf("converted").size(), 1u);
    EXPECT_EQ(h.reportsOf("converted")[0].detail, path("in/Song.1.m4a"));
    EXPECT_TRUE(h.errors.empty());
}

TEST_F(MavletTask, AacSourcesAreSkippedOrGetASecondName) {
    mkdirs("in");
    mkdirs("out");
    writeWave(path("in/Track.wav"), 0.3);
    ASSERT_EQ(h.queueBatch(1, {path("in/Track.wav")}, fixedDestination(path("in"))), 0);
    ASSERT_TRUE(h.waitDone({1}));
    ASSERT_TRUE(MavPathExists(path("in/Track.m4a")));
    for (const bool skip : {true, false}) {
        CDropSettings s = fixedDestination(path("out"));
        s.skipAAC = skip;
        h.done.clear();
        ASSERT_EQ(h.queueBatch(1, {path("in/Track.m4a")}, s), 0);
        ASSERT_TRUE(h.waitDone({1}));
        EXPECT_EQ(MavPathExists(path("out/Track.m4a2")), !skip);
    }
    EXPECT_EQ(h.reportsOf("skipped").size(), 1u);
    EXPECT_TRUE(h.errors.empty());
}

TEST_F(MavletTask, FoldersRebuiltOrNotByDestinationAndHierarchy) {
    mkdirs("src/Album/Disc 2");
    mkdirs("src/Album/Empty");
    writeWave(path("src/Album/one.wav"), 0.2);
    writeWave(path("src/Album/Disc 2/two.wav"), 0.2);
    std::ofstream(path("src/Album/cover.jpg")) << "\xFF\xD8\xFF\xE0 not really";
    struct Case { int16_t choice; bool keep; std::vector<std::string> results; };
    const Case cases[] = {
        {4, true, {"out/Album/one.m4a", "out/Album/Disc 2/two.m4a"}},
        {4, false, {"out/Album/one.m4a", "out/Album/two.m4a"}},
        {1, true, {"src/Album.1/one.m4a", "src/Album.1/Disc 2/two.m4a"}},
        {2, true, {"src/Album/one.m4a", "src/Album/Disc 2/two.m4a"}},
    };
    uint64_t window = 1;
    for (const Case &k : cases) {
        QDir(QString::fromStdString(path("out"))).removeRecursively();
        mkdirs("out");
        CDropSettings s = fixedDestination(path("out"), k.keep);
        s.destination = k.choice;
        ASSERT_EQ(h.queueBatch(window, {path("src/Album")}, s), 0);
        ASSERT_TRUE(h.waitDone({window})) << k.choice;
        for (const std::string &r : k.results) {
            EXPECT_TRUE(MavPathExists(path(r))) << k.choice << " " << k.keep << " " << r;
            ::unlink(path(r).c_str());
        }
        EXPECT_FALSE(MavPathExists(path("out/Album/Empty")));
        ++window;
    }
    EXPECT_TRUE(h.errors.empty());
    EXPECT_TRUE(MavPathExists(path("src/Album/one.wav")));
}

TEST_F(MavletTask, SixtyFourNestedFoldersStopAtTheInnermost) {
    for (const int levels : {63, 64}) {
        std::string rel = "deep" + std::to_string(levels);
        const std::string top = rel;
        for (int i = 1; i < levels; ++i)
            rel += "/d";
        mkdirs(rel);
        mkdirs("out" + std::to_string(levels));
        writeWave(path(rel + "/x.wav"), 0.1);
        const uint64_t window = uint64_t(levels);
        ASSERT_EQ(h.queueBatch(window, {path(top)}, fixedDestination(path("out" + std::to_string(levels)))), 0);
        ASSERT_TRUE(h.waitDone({window}));
    }
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0].text, "Too many nested folders.");
    EXPECT_EQ(h.errors[0].detail, "Try dragging the subfolders instead.");
    EXPECT_FALSE(h.errors[0].canContinue);
    ASSERT_EQ(h.reportsOf("converted").size(), 1u);
    EXPECT_NE(h.reportsOf("converted")[0].detail.find("/out63/deep63/"), std::string::npos);
    EXPECT_EQ(h.reportsOf("failed").size(), 1u);   // the 64-level batch's file
}

TEST_F(MavletTask, ClosingAWindowWithdrawsOnlyItsWaitingBatch) {
    mkdirs("a");
    mkdirs("b");
    for (int i = 0; i < 4; ++i)
        writeWave(path("a/" + std::to_string(i) + ".wav"), 0.3);
    writeWave(path("b/b.wav"), 0.3);
    std::vector<std::string> aFiles;
    for (int i = 0; i < 4; ++i)
        aFiles.push_back(path("a/" + std::to_string(i) + ".wav"));
    ASSERT_EQ(h.queueBatch(1, aFiles, fixedDestination(path("a"))), 0);
    ASSERT_EQ(h.queueBatch(2, {path("b/b.wav")}, fixedDestination(path("b"))), 0);
    h.task.PostRequest(mav::kReqStop, 2);   // window 2 closes while its batch waits
    ASSERT_TRUE(h.waitDone({1}));
    EXPECT_EQ(h.reportsOf("converted").size(), 4u);
    EXPECT_FALSE(MavPathExists(path("b/b.m4a")));
    EXPECT_EQ(h.done.count(2), 0u);   // the closed window is never addressed
    for (const CTaskNotification &n : h.notes)
        EXPECT_NE(n.window, 2u);
    EXPECT_EQ(h.queue.Count(), 0u);
}

TEST_F(MavletTask, ClosingTheWindowBeingConvertedStopsItsExportAndCleansUp) {
    mkdirs("long");
    mkdirs("other");
    writeWave(path("long/long.wav"), 120.0);
    writeWave(path("other/short.wav"), 0.2);
    ASSERT_EQ(h.queueBatch(1, {path("long/long.wav")}, fixedDestination(path("long"))), 0);
    ASSERT_EQ(h.queueBatch(2, {path("other/short.wav")}, fixedDestination(path("other"))), 0);
    // Close window 1 once its export is under way.
    ASSERT_TRUE(h.waitForNote([](const CTaskNotification &n) {
        return n.window == 1 && n.kind == mav::kNoteProgress && n.total == 0x10000;
    }, 30000));
    h.task.PostRequest(mav::kReqStop, 1);
    ASSERT_TRUE(h.waitDone({2}));
    EXPECT_TRUE(MavPathExists(path("other/short.m4a")));
    EXPECT_EQ(listing(path("long")), (std::set<std::string>{"long.wav"}));   // no half-written file
    EXPECT_EQ(h.done.count(1), 0u);
    // Once the task has moved on to window 2, it never posts to window 1 again.
    bool second = false;
    for (const CTaskNotification &n : h.posting.Posted()) {
        second |= n.window == 2;
        if (second) {
            EXPECT_NE(n.window, 1u);
        }
    }
    EXPECT_TRUE(h.errors.empty());
}

// The window's Stop while its batch converts: the files under way leave nothing, the files
// converted before stay, the rest of the batch is withdrawn (each reported), the window hears
// that its batch is over, and another window's batch that waited runs. A Stop for a batch that
// still waits withdraws it.
TEST_F(MavletTask, TheWindowsStopEndsItsBatchAsTheErrorDialogsStopDoes) {
    mkdirs("a");
    mkdirs("w");
    mkdirs("o");
    writeWave(path("a/first.wav"), 0.2);
    writeWave(path("a/long.wav"), 120.0);
    writeWave(path("a/later.wav"), 0.2);
    writeWave(path("w/waits.wav"), 0.2);
    writeWave(path("o/other.wav"), 0.2);
    h.task.SetSimultaneousConversions(1);
    ASSERT_EQ(h.queueBatch(1, {path("a/first.wav"), path("a/long.wav"), path("a/later.wav")}, fixedDestination(path("a"))), 0);
    ASSERT_EQ(h.queueBatch(2, {path("w/waits.wav")}, fixedDestination(path("w"))), 0);
    ASSERT_EQ(h.queueBatch(3, {path("o/other.wav")}, fixedDestination(path("o"))), 0);
    h.task.PostRequest(mav::kReqCancel, 2);   // the waiting window's Stop
    // Stop window 1 once the long file's export is under way.
    ASSERT_TRUE(h.waitForNote([](const CTaskNotification &n) {
        return n.window == 1 && n.kind == mav::kNoteFile && n.name.find("long") != std::string::npos;
    }, 30000));
    h.task.PostRequest(mav::kReqCancel, 1);
    ASSERT_TRUE(h.waitDone({1, 2, 3}));
    EXPECT_EQ(listing(path("a")), (std::set<std::string>{"first.m4a", "first.wav", "long.wav", "later.wav"}))
        << "the finished file stays; no unfinished copy, nothing after the stop";
    EXPECT_EQ(listing(path("w")), (std::set<std::string>{"waits.wav"}));
    EXPECT_TRUE(MavPathExists(path("o/other.m4a")));
    std::set<std::string> failed;
    for (const Report &r : h.reportsOf("failed")) {
        failed.insert(r.source);
        EXPECT_EQ(r.detail, "Stopped before it was converted.") << r.source;
    }
    EXPECT_EQ(failed, (std::set<std::string>{path("a/long.wav"), path("a/later.wav"), path("w/waits.wav")}));
    EXPECT_TRUE(h.errors.empty()) << "a stop is no error";
}

TEST_F(MavletTask, ContinueOrStopAfterAnError) {
    for (const bool goOn : {true, false}) {
        TaskHarness run;
        const std::string in = path(goOn ? "c" : "s");
        mkdirs(goOn ? "c" : "s");
        writeWave(in + "/good.wav", 0.2);
        run.answer = [goOn](const CConverterTask::ErrorInfo &) { return goOn; };
        // The first item vanishes before its turn; a second window's batch waits behind.
        ASSERT_EQ(run.queueBatch(1, {in + "/gone.wav", in + "/good.wav"}, fixedDestination(in)), 0);
        writeWave(in + "/other.wav", 0.2);
        ASSERT_EQ(run.queueBatch(2, {in + "/other.wav"}, fixedDestination(in)), 0);
        ASSERT_TRUE(run.waitDone({1, 2})) << goOn;
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_EQ(run.errors[0].text, "The original file can't be found.");
        EXPECT_TRUE(run.errors[0].canContinue);
        EXPECT_EQ(MavPathExists(in + "/good.m4a"), goOn);
        // After "stop", the other window's complete batch still runs.
        EXPECT_TRUE(MavPathExists(in + "/other.m4a")) << goOn;
        EXPECT_EQ(run.reportsOf("failed").size(), goOn ? 1u : 2u);
    }
}

TEST_F(MavletTask, SourceGoesOnlyWhenEveryStepSucceeded) {
    mkdirs("d");
    writeWave(path("d/whole.wav"), 0.5);
    writeWave(path("d/full.wav"), 0.5);
    // Every name the new file of full.wav could get is taken.
    std::ofstream(path("d/full.m4a")) << "taken";
    for (int n = 1; n <= 99; ++n)
        std::ofstream(path("d/full." + std::to_string(n) + ".m4a")) << "taken";
    const std::set<std::string> before = listing(path("d"));
    CDropSettings s = fixedDestination(path("d"));
    s.deleteOriginal = true;
    ASSERT_EQ(h.queueBatch(1, {path("d/full.wav"), path("d/whole.wav")}, s), 0);
    ASSERT_TRUE(h.waitDone({1}));
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0].error, dupFNErr);
    // Told as what it is, not as a bare error number.
    EXPECT_EQ(h.errors[0].text, "There are already 100 files of that name in the destination folder.");
    EXPECT_NE(h.errors[0].detail.find("full.m4a"), std::string::npos) << h.errors[0].detail;
    // The failed item's source stays and nothing of it is left behind; the error offers no
    // continue, so the batch stopped and the second source stays too.
    std::set<std::string> after = listing(path("d"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(h.reportsOf("failed").size(), 2u);
}

TEST_F(MavletTask, ConvertedSourceIsDeletedWhenAsked) {
    mkdirs("d");
    writeWave(path("d/whole.wav"), 0.5);
    CDropSettings s = fixedDestination(path("d"));
    s.deleteOriginal = true;
    ASSERT_EQ(h.queueBatch(1, {path("d/whole.wav")}, s), 0);
    ASSERT_TRUE(h.waitDone({1}));
    EXPECT_TRUE(h.errors.empty());
    EXPECT_EQ(listing(path("d")), (std::set<std::string>{"whole.m4a"}));
}

TEST_F(MavletTask, DestinationThatVanishedStopsTheBatch) {
    mkdirs("e");
    writeWave(path("e/x.wav"), 0.2);
    ASSERT_EQ(h.queueBatch(1, {path("e/x.wav")}, fixedDestination(path("nowhere"))), 0);
    ASSERT_TRUE(h.waitDone({1}));
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0].text, "The destination folder for the current file could not be found.");
    EXPECT_FALSE(h.errors[0].canContinue);
    EXPECT_TRUE(MavPathExists(path("e/x.wav")));
    EXPECT_EQ(listing(path("e")), (std::set<std::string>{"x.wav"}));
}

TEST_F(MavletTask, UnreadableLibraryIsToldOnceAndTheBatchGoesOn) {
    mkdirs("music/iTunes");
    mkdirs("f");
    std::ofstream(path("music/iTunes/iTunes 4 Music Library")) << std::string("hdfm\0\0\0\x02 broken library", 24);
    qputenv("XDG_MUSIC_DIR", QByteArray::fromStdString(path("music")));
    writeWave(path("f/a.wav"), 0.2);
    writeWave(path("f/b.wav"), 0.2);
    CDropSettings s = fixedDestination(path("f"));
    s.updateLibrary = 1;
    ASSERT_EQ(h.queueBatch(1, {path("f/a.wav"), path("f/b.wav")}, s), 0);
    ASSERT_TRUE(h.waitDone({1}));
    qunsetenv("XDG_MUSIC_DIR");
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0].text, "An error occurred while updating the iTunes Music Library.");
    EXPECT_TRUE(h.errors[0].canContinue);
    EXPECT_EQ(h.reportsOf("converted").size(), 2u);
    EXPECT_EQ(readAll(path("music/iTunes/iTunes 4 Music Library")).size(), 24u);   // left alone
}

// The players' libraries under XDG_DATA_HOME follow a batch that deletes its sources: a source
// named in a library goes only once that library is written; a library that cannot be edited is
// told (with its name), keeps its bytes and the sources it names, and one that cannot be read at
// all keeps every source of the batch.
TEST_F(MavletTask, PlayersLibrariesFollowAndHoldTheirSources) {
    struct Case { const char *what; int mode; bool damaged; };
    for (const Case &c : {Case{"written", 0644, false}, Case{"read-only", 0444, false}, Case{"damaged", 0644, true}}) {
        SCOPED_TRACE(c.what);
        const std::string d = path(std::string("g-") + c.what), data = d + "/data";
        QDir().mkpath(QString::fromStdString(data + "/rhythmbox"));
        for (const char *n : {"a", "b", "c"})
            writeWave(d + "/" + n + ".wav", 0.2);
        auto entry = [&](const char *n) {
            return "  <entry type=\"song\">\n    <title>" + std::string(n) + "</title>\n    <location>" +
                   CRhythmboxLibrary::FileUri(QString::fromStdString(d + "/" + n + ".wav")).toStdString() +
                   "</location>\n    <play-count>4</play-count>\n    <media-type>audio/x-wav</media-type>\n  </entry>\n";
        };
        std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n" + entry("a") +
                          entry("b") + "</rhythmdb>\n";
        if (c.damaged)
            xml.resize(xml.size() / 2);
        const std::string lib = data + "/rhythmbox/rhythmdb.xml";
        std::ofstream(lib) << xml;
        ::chmod(lib.c_str(), mode_t(c.mode));
        const LibraryUser user(d, data);
        CDropSettings s = fixedDestination(d);
        s.deleteOriginal = true;
        s.updateLibrary = 1;
        h.errors.clear();
        h.done.clear();
        ASSERT_EQ(h.queueBatch(1, {d + "/a.wav", d + "/b.wav", d + "/c.wav"}, s), 0);
        ASSERT_TRUE(h.waitDone({1}));
        const std::set<std::string> results{"a.m4a", "b.m4a", "c.m4a"};
        for (const std::string &r : results)
            EXPECT_TRUE(MavPathExists(d + "/" + r)) << r;
        if (c.mode == 0644 && !c.damaged) {
            EXPECT_TRUE(h.errors.empty());
            EXPECT_EQ(listing(d), (std::set<std::string>{"a.m4a", "b.m4a", "c.m4a", "data"}));
            const std::string now = readAll(lib);
            for (const char *n : {"a", "b"})
                EXPECT_NE(now.find("<location>" + CRhythmboxLibrary::FileUri(QString::fromStdString(d + "/" + n + ".m4a")).toStdString() +
                                   "</location>"), std::string::npos) << now;
            EXPECT_NE(now.find("<media-type>audio/x-aac</media-type>"), std::string::npos);
            EXPECT_NE(now.find("<play-count>4</play-count>"), std::string::npos);
        } else {
            ASSERT_EQ(h.errors.size(), 1u);
            // The library is named, not some other player's.
            EXPECT_EQ(h.errors[0].text, "An error occurred while updating Rhythmbox\u2019s library.");
            EXPECT_NE(h.errors[0].detail.find("Rhythmbox"), std::string::npos) << h.errors[0].detail;
            EXPECT_EQ(readAll(lib), xml);   // byte for byte
            EXPECT_TRUE(MavPathExists(d + "/a.wav"));
            EXPECT_TRUE(MavPathExists(d + "/b.wav"));
            // c.wav is in no library: it goes unless a library that could not be read might name it.
            EXPECT_EQ(MavPathExists(d + "/c.wav"), c.damaged);
        }
    }
}

// A source whose name is not UTF-8 is found in a library by the bytes of its name (a file URI
// escapes each byte), repointed, and deleted once the library names its new file; with no library
// at all nothing is looked up and it converts and goes like any other.
TEST_F(MavletTask, ASourceNamedInBytesThatAreNotUtf8IsFoundByItsBytes) {
    for (const bool withLibrary : {true, false}) {
        SCOPED_TRACE(withLibrary ? "a library names it" : "no library");
        const std::string d = path(withLibrary ? "latin1" : "nolib"), data = d + "/data";
        QDir().mkpath(QString::fromStdString(data + "/rhythmbox"));
        const std::string source = d + "/\xe9t\xe9.wav";   // "été" in Latin-1
        writeWave(source, 0.2);
        writeWave(d + "/plain.wav", 0.2);
        // Rhythmbox keeps such a name as its bytes, escaped in the URI.
        const std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n"
                                "  <entry type=\"song\">\n    <title>ete</title>\n    <location>file://" + d +
                                "/%E9t%E9.wav</location>\n    <media-type>audio/x-wav</media-type>\n  </entry>\n</rhythmdb>\n";
        const std::string lib = data + "/rhythmbox/rhythmdb.xml";
        if (withLibrary)
            std::ofstream(lib) << xml;
        const LibraryUser user(d, data);
        CDropSettings s = fixedDestination(d);
        s.deleteOriginal = true;
        s.updateLibrary = 1;
        h.errors.clear();
        h.done.clear();
        ASSERT_EQ(h.queueBatch(1, {source, d + "/plain.wav"}, s), 0);
        ASSERT_TRUE(h.waitDone({1}));
        EXPECT_TRUE(h.errors.empty()) << h.errors[0].text << " " << h.errors[0].detail;
        EXPECT_FALSE(MavPathExists(source));
        EXPECT_TRUE(MavPathExists(d + "/\xe9t\xe9.m4a"));
        EXPECT_FALSE(MavPathExists(d + "/plain.wav"));
        EXPECT_TRUE(MavPathExists(d + "/plain.m4a"));
        if (withLibrary) {
            const std::string now = readAll(lib);
            EXPECT_NE(now.find("/%E9t%E9.m4a</location>"), std::string::npos) << now;
            EXPECT_EQ(now.find("/%E9t%E9.wav</location>"), std::string::npos) << now;
        }
    }
}

TEST(MavletCodecSettings, PopupItemsToEncoderSettings) {
    CActionQueue q;
    struct Nothing : CTaskNotifier { void Notify(const CTaskNotification &) override {} } n;
    CConverterTask t(q, n);
    struct Case { OSType key; uint32_t item; OSType atom; int64_t value; };   // -1: no atom
    const Case cases[] = {
        {FourCC("Ebtr"), 1, CExportSettings::kBitRate, 16},   {FourCC("Ebtr"), 18, CExportSettings::kBitRate, 320},
        {FourCC("Ebtr"), 0, CExportSettings::kBitRate, 128},  {FourCC("Ebtr"), 19, CExportSettings::kBitRate, 128},
        {FourCC("Esrt"), 6, CExportSettings::kSampleRate, 44100LL << 16},
        {FourCC("Esrt"), 2, CExportSettings::kSampleRate, -1},
        {FourCC("Eqlt"), 1, CExportSettings::kQuality, 0x20}, {FourCC("Eqlt"), 2, CExportSettings::kQuality, 0x40},
        {FourCC("Eqlt"), 0, CExportSettings::kQuality, 0x60},
        {FourCC("Echn"), 3, CExportSettings::kChannels, 1},   {FourCC("Echn"), 4, CExportSettings::kChannels, 2},
        {FourCC("Echn"), 1, CExportSettings::kChannels, -1},
    };
    for (const Case &k : cases) {
        ASSERT_EQ(t.SetCodecPref(k.key, k.item), noErr);
        uint32_t v = 0;
        const bool has = t.Settings().Find(k.atom, v);
        EXPECT_EQ(has, k.value >= 0) << FourCCString(k.key) << k.item;
        if (has) {
            EXPECT_EQ(int64_t(v), k.value) << FourCCString(k.key) << k.item;
        }
    }
    EXPECT_EQ(t.SetCodecPref(FourCC("Xyzw"), 1), paramErr);
}

TEST(MavletNotifier, OnePendingEventPerKindCarriesTheNewest) {
    std::vector<CTaskNotification> got;
    CQueuedTaskNotifier n([&got](const CTaskNotification &note) { got.push_back(note); });
    std::thread poster([&n] {
        for (int32_t v = 1; v <= 100; ++v)
            n.Notify({mav::kNoteProgress, 5, v, 100, {}});
        n.Notify({mav::kNoteFile, 5, 0, 0, "a.wav"});
        n.Notify({mav::kNoteFile, 5, 0, 0, "b.wav"});
    });
    poster.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, mav::kNoteProgress);
    EXPECT_EQ(got[0].value, 100);
    EXPECT_EQ(got[1].name, "b.wav");
    n.Notify({mav::kNoteDone, 5, 0, 0, {}});   // once delivered, the next one is posted anew
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].kind, mav::kNoteDone);
}
