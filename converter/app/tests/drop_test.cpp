// Dropped items become action groups: destinations, options, and the folder walk.
#include "CDropProcessor.h"
#include "CPrefsModel.h"
#include "JorvFileSystem.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sys/stat.h>

namespace {
void touch(const std::string &path) { std::ofstream(path) << "x"; }

// The queue as short lines: "strt DEST", "conv REL", "fold REL", "pop", "pref KEY=V", "stop".
std::vector<std::string> lines(const CActionQueue &q, const std::string &root, bool withPrefs = false) {
    auto rel = [&](const std::string &p) { return p.rfind(root, 0) == 0 ? p.substr(root.size()) : p; };
    std::vector<std::string> out;
    for (const CAACAction &a : q.Snapshot()) {
        switch (a.mKind) {
        case mav::kStrt: out.push_back("strt " + rel(a.mSpec)); break;
        case mav::kConv: out.push_back("conv " + rel(a.mSpec)); break;
        case mav::kFold: out.push_back("fold " + rel(a.mSpec)); break;
        case mav::kPop: out.push_back("pop"); break;
        case mav::kStop: out.push_back("stop"); break;
        case mav::kPref:
            if (withPrefs)
                out.push_back("pref " + FourCCString(a.mParam1) + "=" + std::to_string(a.mParam2));
            break;
        }
    }
    return out;
}
}  // namespace

class MavletDrop : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path().toStdString();
        ::mkdir((root + "/Music").c_str(), 0777);
        ::mkdir((root + "/Music/Sub").c_str(), 0777);
        ::mkdir((root + "/Music/Empty").c_str(), 0777);
        ::mkdir((root + "/Out").c_str(), 0777);
        touch(root + "/Music/a.aif");
        touch(root + "/Music/.DS_Store");
        touch(root + "/Music/Sub/b.wav");
        settings.deleteOriginal = false;
        settings.skipAAC = true;
        settings.ppmt = false;
        settings.fixedFolder = root + "/Out";
        settings.desktopFolder = root + "/Desktop";
    }
    CDragFlavor folder(const std::string &rel) {
        CDragFlavor f;
        EXPECT_TRUE(CDropProcessor::FlavorForPath(root + rel, &f));
        return f;
    }
    QTemporaryDir dir;
    std::string root;
    CDropSettings settings;
    CActionQueue queue;
};

TEST_F(MavletDrop, FourDestinationsWithAndWithoutHierarchy) {
    // Names in byte order; the empty folder leaves nothing.
    struct Case { int16_t choice; bool keep; std::vector<std::string> expected; };
    const Case cases[] = {
        {1, true, {"strt ", "fold /Music", "fold /Music/Sub", "conv /Music/Sub/b.wav", "pop", "conv /Music/a.aif", "pop"}},
        {2, true, {"strt ", "fold /Music", "fold /Music/Sub", "conv /Music/Sub/b.wav", "pop", "conv /Music/a.aif", "pop"}},
        {3, true, {"strt /chosen", "fold /Music", "fold /Music/Sub", "conv /Music/Sub/b.wav", "pop", "conv /Music/a.aif", "pop"}},
        {4, false, {"strt /Out", "fold /Music", "conv /Music/Sub/b.wav", "conv /Music/a.aif"}},
        {1, false, {"strt ", "fold /Music", "conv /Music/Sub/b.wav", "conv /Music/a.aif"}},
    };
    for (const Case &k : cases) {
        CActionQueue q;
        q.SetDestinationChooser([](std::string *f) { *f = "/chosen"; return 0; });
        settings.destination = k.choice;
        settings.keepHierarchy = k.keep;
        CDropProcessor p(q, 7);
        ASSERT_EQ(p.ProcessItem(folder("/Music"), settings), 0);
        ASSERT_EQ(q.QueueAction(mav::kStop, nullptr), 0);
        std::vector<std::string> expected = k.expected;
        expected.push_back("stop");
        EXPECT_EQ(lines(q, root), expected) << k.choice << k.keep;
        // Choice 2 tells the task not to make folders ('Pdss' 0); the others do not.
        bool hasPdss = false;
        for (const std::string &l : lines(q, root, true))
            hasPdss |= l == "pref Pdss=0";
        EXPECT_EQ(hasPdss, k.choice == 2);
        EXPECT_EQ(q.Snapshot().front().mParam2, 7u);
    }
}

TEST_F(MavletDrop, OptionsInOrderAndBadChoices) {
    settings.destination = 4;
    settings.popups = {0, 20, 3, 1, 4};
    settings.updateLibrary = 2;
    settings.ppmt.reset();   // unreadable: not queued
    CDropProcessor p(queue, 1);
    CDragFlavor file;
    ASSERT_TRUE(CDropProcessor::FlavorForPath(root + "/Music/a.aif", &file));
    ASSERT_EQ(p.ProcessItem(file, settings), 0);
    const std::vector<std::string> expected = {"strt /Out", "pref Pdor=0", "pref Pree=1", "pref Ecmp=0", "pref Ebtr=20",
                                               "pref Esrt=3", "pref Eqlt=1", "pref Echn=4", "pref Pitu=2",
                                               "conv /Music/a.aif"};
    EXPECT_EQ(lines(queue, root, true), expected);
    for (const int16_t bad : {0, 5}) {
        CActionQueue q;
        settings.destination = bad;
        EXPECT_EQ(CDropProcessor(q, 1).ProcessItem(file, settings), userCanceledErr);
        EXPECT_EQ(q.Count(), 0u);
    }
}

TEST_F(MavletDrop, HiddenFilesAndUnusablePaths) {
    settings.destination = 1;
    CDropProcessor p(queue, 1);
    CDragFlavor hidden;
    ASSERT_TRUE(CDropProcessor::FlavorForPath(root + "/Music/.DS_Store", &hidden));
    EXPECT_EQ(p.QueueFileObject(hidden), 0);
    EXPECT_EQ(queue.Count(), 0u);
    CDragFlavor f;
    EXPECT_FALSE(CDropProcessor::FlavorForPath(root + "/nothing", &f));
    ::mkfifo((root + "/fifo").c_str(), 0666);
    EXPECT_FALSE(CDropProcessor::FlavorForPath(root + "/fifo", &f));
    // The root of a file system is a disk; a folder is not.
    ASSERT_TRUE(CDropProcessor::FlavorForPath("/", &f));
    EXPECT_EQ(f.type, mav::kTypeDisk);
    EXPECT_EQ(folder("/Music").type, mav::kTypeFolder);
}

TEST_F(MavletDrop, DiskGoesToTheDesktopForChoicesOneAndTwo) {
    CDragFlavor disk = folder("/Music/Sub");
    disk.type = mav::kTypeDisk;   // as a mount root would be
    for (const int16_t choice : {1, 2}) {
        CActionQueue q;
        settings.destination = choice;
        ASSERT_EQ(CDropProcessor(q, 1).ProcessItem(disk, settings), 0);
        EXPECT_EQ(q.Snapshot().front().mSpec, root + "/Desktop");
    }
}
