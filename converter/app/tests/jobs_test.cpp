// The conversion task with several workers: what the user sees does not depend on how many
// files run at once nor on which of them ends first.
#include "JorvFileSystem.h"
#include "MavletCommand.h"
#include "TaskHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <thread>

namespace {
// A FLAC file whose header is fine and whose audio is noise: it opens, and its export fails.
void writeUndecodable(const std::string &path) {
    const std::string good = path + ".good.flac";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=1 '" + good + "'").c_str()), 0);
    std::string bytes = readAll(good).substr(0, 200);
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        bytes += char(x >> 24);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    std::remove(good.c_str());
}
// The file names the window was told are being encoded, one notification per change.
std::vector<std::string> encodingNames(TaskHarness &h, uint64_t window) {
    std::vector<std::string> names;
    for (const CTaskNotification &n : h.posting.Posted())
        if (n.window == window && n.kind == mav::kNoteFile)
            names.push_back(n.name);
    return names;
}
}  // namespace

class MavletJobs : public ::testing::Test {
protected:
    std::string path(const std::string &rel) const { return dir.path().toStdString() + "/" + rel; }
    void mkdirs(const std::string &rel) { QDir().mkpath(QString::fromStdString(path(rel))); }
    QTemporaryDir dir;
};

// Five sources, four of them named Song, of lengths that make the later ones end first when they
// run at once: the names are given in queue order, the reports come in queue order, and every
// file is byte for byte what one worker makes.
TEST_F(MavletJobs, SeveralWorkersGiveTheBytesAndNamesOfOne) {
    const std::pair<const char *, double> sources[] = {
        {"a/Song.wav", 3.0}, {"b/Song.wav", 0.3}, {"c/Other.wav", 0.8}, {"d/Song.wav", 1.5}, {"e/Song.wav", 0.1}};
    std::vector<std::string> paths;
    for (const auto &[rel, seconds] : sources) {
        mkdirs(std::string(rel).substr(0, 1));
        writeWave(path(rel), seconds);
        paths.push_back(path(rel));
    }
    std::map<int, std::vector<std::pair<std::string, std::string>>> converted;   // workers -> (source, result name)
    std::map<int, std::map<std::string, std::string>> bytes;                     // workers -> name -> bytes
    for (const int workers : {1, 4, 8}) {
        SCOPED_TRACE(workers);
        const std::string out = "out" + std::to_string(workers);
        mkdirs(out);
        TaskHarness h;
        h.task.SetSimultaneousConversions(workers);
        ASSERT_EQ(h.queueBatch(1, paths, fixedDestination(path(out))), 0);
        ASSERT_TRUE(h.waitDone({1}));
        EXPECT_TRUE(h.errors.empty());
        for (const Report &r : h.reportsOf("converted"))
            converted[workers].push_back({r.source, MavLastComponent(r.detail)});
        for (const std::string &name : listing(path(out)))
            bytes[workers][name] = readAll(path(out + "/" + name));
        // The whole batch's progress ends full; with several workers, two names were shown at once.
        int32_t last = -1;
        for (const CTaskNotification &n : h.posting.Posted())
            if (n.kind == mav::kNoteProgress)
                last = n.total ? int32_t(int64_t(n.value) * 0x10000 / n.total) : 0;
        EXPECT_EQ(last, 0x10000);
        bool several = false;
        for (const std::string &names : encodingNames(h, 1))
            several |= names.find('\n') != std::string::npos;
        EXPECT_EQ(several, workers > 1);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {paths[0], "Song.m4a"}, {paths[1], "Song.1.m4a"}, {paths[2], "Other.m4a"}, {paths[3], "Song.2.m4a"},
        {paths[4], "Song.3.m4a"}};
    EXPECT_EQ(converted[1], expected);
    EXPECT_EQ(converted[4], expected);
    EXPECT_EQ(converted[8], expected);
    ASSERT_EQ(bytes[1].size(), 5u);
    EXPECT_TRUE(bytes[1] == bytes[4]) << "four workers made other bytes than one";
    EXPECT_TRUE(bytes[1] == bytes[8]) << "eight workers made other bytes than one";
}

// A file fails while the files after it are being exported. The dialog comes once, when the
// files before it are done; no new file starts until it is answered. Continue: the others are
// kept. Stop: the files after it leave nothing, even those whose export had finished.
TEST_F(MavletJobs, AnErrorWhileOthersRunContinueOrStop) {
    for (const bool goOn : {true, false}) {
        SCOPED_TRACE(goOn ? "continue" : "stop");
        const std::string in = goOn ? "c" : "s";
        mkdirs(in + "/out");
        writeWave(path(in + "/first.wav"), 2.0);
        writeUndecodable(path(in + "/bad.flac"));
        writeWave(path(in + "/after1.wav"), 0.4);
        writeWave(path(in + "/after2.wav"), 0.2);
        writeWave(path(in + "/later.wav"), 0.2);
        TaskHarness h;
        h.task.SetSimultaneousConversions(4);
        std::vector<std::string> namesWhileAsked;
        h.answer = [&](const CConverterTask::ErrorInfo &) {
            // Give the task time to misbehave: nothing new may start while the dialog is up.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            namesWhileAsked = encodingNames(h, 1);
            return goOn;
        };
        const std::vector<std::string> paths = {path(in + "/first.wav"), path(in + "/bad.flac"), path(in + "/after1.wav"),
                                                path(in + "/after2.wav"), path(in + "/later.wav")};
        ASSERT_EQ(h.queueBatch(1, paths, fixedDestination(path(in + "/out"))), 0);
        ASSERT_TRUE(h.waitDone({1}));
        ASSERT_EQ(h.errors.size(), 1u);
        // Nothing of it decodes: it is told as such, not as a setting the encoder refused.
        EXPECT_EQ(h.errors[0].text, "The file holds no audio that can be decoded.");
        for (const std::string &names : namesWhileAsked)
            EXPECT_EQ(names.find("later.wav"), std::string::npos) << "a file started while the dialog was up";
        std::vector<std::string> failed;
        for (const Report &r : h.reportsOf("failed"))
            failed.push_back(MavLastComponent(r.source));
        if (goOn) {
            EXPECT_EQ(listing(path(in + "/out")),
                      (std::set<std::string>{"first.m4a", "after1.m4a", "after2.m4a", "later.m4a"}));
            EXPECT_EQ(failed, (std::vector<std::string>{"bad.flac"}));
        } else {
            EXPECT_EQ(listing(path(in + "/out")), (std::set<std::string>{"first.m4a"}));
            EXPECT_EQ(failed, (std::vector<std::string>{"bad.flac", "after1.wav", "after2.wav", "later.wav"}));
        }
    }
}

// A folder that fails (here: one level too deep, which stops the batch) while the files before it
// are still being converted: those files are finished and reported first, as when one file is
// converted after another, and no folder is made for the level that failed.
TEST_F(MavletJobs, AFolderThatFailsWaitsForTheFilesBeforeIt) {
    mkdirs("f/out");
    writeWave(path("f/long.wav"), 60.0);
    std::string rel = "f/deep";
    for (int i = 1; i < 64; ++i)
        rel += "/d";
    mkdirs(rel);
    writeWave(path(rel + "/x.wav"), 0.1);
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        QDir(QString::fromStdString(path("f/out"))).removeRecursively();
        mkdirs("f/out");
        TaskHarness h;
        h.task.SetSimultaneousConversions(workers);
        std::vector<Report> reportsWhenAsked;
        h.answer = [&](const CConverterTask::ErrorInfo &) {
            reportsWhenAsked = h.reportsOf("converted");
            for (const Report &r : h.reportsOf("failed"))
                reportsWhenAsked.push_back(r);
            return false;
        };
        ASSERT_EQ(h.queueBatch(1, {path("f/long.wav"), path("f/deep")}, fixedDestination(path("f/out"))), 0);
        ASSERT_TRUE(h.waitDone({1}));
        ASSERT_EQ(h.errors.size(), 1u);
        EXPECT_EQ(h.errors[0].text, "Too many nested folders.");
        ASSERT_EQ(reportsWhenAsked.size(), 1u) << "the error came before the file ahead of it was finished";
        EXPECT_EQ(reportsWhenAsked[0].outcome, "converted");
        EXPECT_TRUE(MavPathExists(path("f/out/long.m4a")));
        // No folder was made for the levels that fit: no file went into them.
        EXPECT_EQ(listing(path("f/out")), std::set<std::string>{"long.m4a"});
    }
}

// With the folders kept, a folder is made when a file goes into it, and removed again when
// that file failed and left it empty: the destination holds no empty folder, whatever failed or
// was skipped, with one worker or several.
TEST_F(MavletJobs, NoEmptyFolderIsLeftForFilesThatFailedOrWereSkipped) {
    mkdirs("t/A/sub/deeper");
    mkdirs("t/A/text");
    mkdirs("t/A/mixed");
    writeWave(path("t/A/good.wav"), 0.2);
    writeUndecodable(path("t/A/sub/deeper/bad.flac"));
    writeUndecodable(path("t/A/sub/bad.flac"));
    std::ofstream(path("t/A/text/notes.txt")) << "not audio";
    writeUndecodable(path("t/A/mixed/bad.flac"));
    writeWave(path("t/A/mixed/ok.wav"), 0.2);
    for (const std::string f : {"t/A/sub/deeper/bad.flac.good.flac", "t/A/sub/bad.flac.good.flac",
                                "t/A/mixed/bad.flac.good.flac"})
        ::unlink(path(f).c_str());
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        QDir(QString::fromStdString(path("t/out"))).removeRecursively();
        mkdirs("t/out");
        TaskHarness h;
        h.task.SetSimultaneousConversions(workers);
        h.answer = [](const CConverterTask::ErrorInfo &) { return true; };
        ASSERT_EQ(h.queueBatch(1, {path("t/A")}, fixedDestination(path("t/out"))), 0);
        ASSERT_TRUE(h.waitDone({1}));
        EXPECT_EQ(h.reportsOf("failed").size(), 3u);
        EXPECT_EQ(h.reportsOf("converted").size(), 2u);
        EXPECT_EQ(listing(path("t/out")), std::set<std::string>{"A"});
        EXPECT_EQ(listing(path("t/out/A")), (std::set<std::string>{"good.m4a", "mixed"}));
        EXPECT_EQ(listing(path("t/out/A/mixed")), std::set<std::string>{"ok.m4a"});
    }
}

// Closing the window, or quitting, while two long exports run: both stop, and neither leaves a
// file behind; the sources stay.
TEST_F(MavletJobs, ClosingOrQuittingStopsEveryRunningExport) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "close");
        const std::string in = quit ? "q" : "w";
        mkdirs(in);
        writeWave(path(in + "/one.wav"), 90.0);
        writeWave(path(in + "/two.wav"), 90.0);
        auto h = std::make_unique<TaskHarness>();
        h->task.SetSimultaneousConversions(2);
        ASSERT_EQ(h->queueBatch(1, {path(in + "/one.wav"), path(in + "/two.wav")}, fixedDestination(path(in))), 0);
        // Both under way: the window was told of two files, and both unfinished files exist.
        ASSERT_TRUE(waitFor([&] {
            for (const std::string &names : encodingNames(*h, 1))
                if (names == "one.wav\ntwo.wav")
                    return listing(path(in)).size() == 4;
            return false;
        })) << "two exports never ran at once";
        QElapsedTimer t;
        t.start();
        if (quit) {
            h.reset();   // the task stops with the program
        } else {
            h->task.PostRequest(mav::kReqStop, 1);
            ASSERT_TRUE(waitFor([&] { return h->reportsOf("failed").size() == 2; }));
            EXPECT_EQ(h->done.count(1), 0u);
        }
        EXPECT_LT(t.elapsed(), 20000) << "the exports did not stop at once";
        EXPECT_EQ(listing(path(in)), (std::set<std::string>{"one.wav", "two.wav"}));
    }
}

// The command line prints the same lines in the same order with one worker or eight, skipped
// and failed items included, and writes the same bytes.
TEST_F(MavletJobs, CommandLineLinesDoNotDependOnTheWorkers) {
    mkdirs("in");
    writeWave(path("in/1 long.wav"), 3.0);
    std::ofstream(path("in/2 already.m4a")) << "not converted again";
    writeUndecodable(path("in/3 bad.flac"));
    writeWave(path("in/4 short.wav"), 0.2);
    std::ofstream(path("in/5 text.wav")) << "not audio";
    writeWave(path("in/6 short.wav"), 0.1);
    std::map<std::string, QString> lines;
    std::map<std::string, std::map<std::string, std::string>> bytes;
    for (const std::string jobs : {"1", "8"}) {
        const std::string out = "out" + jobs;
        mkdirs(out);
        QString printed, errors;
        QTextStream o(&printed), e(&errors);
        std::vector<std::string> args = {"--convert", "--jobs", jobs, "--dest", path(out)};
        for (const std::string &name : listing(path("in")))
            args.push_back(path("in/" + name));
        const int status = RunMavletCommand(args, o, e);
        EXPECT_EQ(status, 1) << errors.toStdString();   // the bad file failed
        lines[jobs] = printed.replace(QString::fromStdString(path(out)), QStringLiteral("OUT"));
        for (const std::string &name : listing(path(out)))
            bytes[jobs][name] = readAll(path(out + "/" + name));
    }
    EXPECT_EQ(lines["1"].count('\n'), 6) << lines["1"].toStdString();
    EXPECT_EQ(lines["1"].toStdString(), lines["8"].toStdString());
    EXPECT_EQ(bytes["1"].size(), 3u);
    EXPECT_TRUE(bytes["1"] == bytes["8"]);
}
