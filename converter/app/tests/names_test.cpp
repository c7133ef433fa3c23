// Naming rules of converted files and the folder walk, on real folders.
#include "ConverterNames.h"
#include "JorvFileSystem.h"
#include "MavTypes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
void touch(const std::string &path) { std::ofstream(path) << "x"; }

struct Folder {
    QTemporaryDir dir;
    std::string path() const { return dir.path().toStdString(); }
    std::string operator/(const std::string &name) const { return MavJoin(path(), name); }
};
}  // namespace

TEST(MavletNames, TargetName) {
    const std::string longStem(260, 'a');
    const std::string e = "\xC3\xA9";   // é: two bytes, one character
    struct Case { std::string source, target; };
    const Case cases[] = {
        {"Song.aif", "Song.m4a"},
        {"Song.m4a", "Song.m4a2"},
        {"Song.M4A", "Song.m4a2"},
        {"Song", "Song.m4a"},                     // no dot
        {"Song.abcdef", "Song.abcdef.m4a"},       // 6 characters after the dot: kept
        {"Song.abcde", "Song.m4a"},               // 5: an extension
        {"Song." + e + e + e + e + e, "Song.m4a"},   // counted in characters, not bytes
        {".hidden", ".hidden.m4a"},               // a leading dot starts no extension
        {"Song.", "Song..m4a"},                   // nor does a trailing one
        {"a.b.wav", "a.b.m4a"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(MavTargetName(k.source), k.target) << k.source;
    // Cut at a character boundary so that ".m4a" fits a 255-byte name.
    std::string wide;
    for (int i = 0; i < 127; ++i)
        wide += e;
    wide += "x";   // 255 bytes
    const std::string t = MavTargetName(wide);
    EXPECT_LE(t.size(), 255u);
    EXPECT_EQ(t.substr(t.size() - 4), ".m4a");
    EXPECT_EQ(t.size() % 2, 0u);   // 125 whole two-byte characters + ".m4a"
    EXPECT_EQ(MavTargetName(longStem.substr(0, 255)).size(), 255u);
}

TEST(MavletNames, UniqueName) {
    Folder f;
    std::string name;
    ASSERT_EQ(JorvGetUniqueHFSFilename(f.path(), "Song.m4a", &name), 0);
    EXPECT_EQ(name, "Song.m4a");
    touch(f / "Song.m4a");
    touch(f / "Song.1.m4a");
    ASSERT_EQ(JorvGetUniqueHFSFilename(f.path(), "Song.m4a", &name), 0);
    EXPECT_EQ(name, "Song.2.m4a");
    ::mkdir((f / "Music").c_str(), 0777);
    ASSERT_EQ(JorvGetUniqueHFSFilename(f.path(), "Music", &name), 0);
    EXPECT_EQ(name, "Music.1");
    // A dangling link takes its name too.
    ASSERT_EQ(::symlink("/nonexistent", (f / "Gone.m4a").c_str()), 0);
    ASSERT_EQ(JorvGetUniqueHFSFilename(f.path(), "Gone.m4a", &name), 0);
    EXPECT_EQ(name, "Gone.1.m4a");
    for (int n = 1; n <= 99; ++n)
        touch(f / ("Full." + std::to_string(n) + ".m4a"));
    touch(f / "Full.m4a");
    EXPECT_EQ(JorvGetUniqueHFSFilename(f.path(), "Full.m4a", &name), dupFNErr);
    // A 255-byte name: the number goes in before the extension, which stays whole.
    const std::string longName = std::string(251, 'b') + ".m4a";
    touch(f / longName);
    ASSERT_EQ(JorvGetUniqueHFSFilename(f.path(), longName, &name), 0);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 6), ".1.m4a");
}

TEST(MavletNames, UnfinishedFileIsHiddenExclusiveAndFitsAName) {
    Folder f;
    const std::string longName = std::string(250, 'a') + ".wav";
    const std::string notUtf8 = "caf\xE9 \xFF.aif";
    struct Case { std::string source; std::string stem; };
    const Case cases[] = {
        {"tenmin.wav", "tenmin.wav"},     // the source's own name is never the file's name
        {notUtf8, notUtf8},               // bytes kept as they are
        {longName, longName.substr(0, 255 - 1 - 19)},
    };
    for (const Case &c : cases) {
        std::string path;
        const int fd = MavCreateUnfinishedFile(f.path(), c.source, &path);
        ASSERT_GE(fd, 0) << c.source;
        const std::string name = MavLastComponent(path);
        EXPECT_EQ(MavParentFolder(path), f.path());
        EXPECT_LE(name.size(), kMavNameMax);
        EXPECT_EQ(name.rfind("." + c.stem + ".mavlet-", 0), 0u) << name;
        EXPECT_EQ(name.size(), 1 + c.stem.size() + 19) << name;
        EXPECT_EQ(name.substr(name.size() - 5), ".part");
        // Close-on-exec, empty, and an ordinary document's mode under the umask.
        EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, 0);
        const mode_t mask = ::umask(022);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        ::close(fd);
    }
    // Two files of one source never share a name, and a name taken is never opened.
    std::string first, second;
    const int a = MavCreateUnfinishedFile(f.path(), "x.wav", &first);
    const int b = MavCreateUnfinishedFile(f.path(), "x.wav", &second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(first, second);
    ::close(a);
    ::close(b);
    // A folder that cannot be written gives the error.
    EXPECT_EQ(MavCreateUnfinishedFile(f / "missing", "x.wav", &first), -ENOENT);
}

TEST(MavletWalk, ReportsWhatCanBeConvertedAndBalancesFolders) {
    Folder f;
    ::mkdir((f / "sub").c_str(), 0777);
    ::mkdir((f / "sub/deeper").c_str(), 0777);
    ::mkdir((f / ".hiddenfolder").c_str(), 0777);
    touch(f / ".hiddenfolder/inside.aif");
    touch(f / "b.aif");
    touch(f / "a.wav");
    touch(f / ".hidden.aif");
    touch(f / "sub/c.mp3");
    touch(f / "sub/deeper/d.flac");
    ::symlink((f / "sub").c_str(), (f / "linkToFolder").c_str());
    ::symlink((f / "b.aif").c_str(), (f / "linkToFile.aif").c_str());
    ::mkfifo((f / "pipe").c_str(), 0666);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = f / "sock";
    if (sockPath.size() < sizeof(addr.sun_path)) {
        std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
        ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    std::vector<std::string> events;
    const int err = JorvFSIterateContainer(f.path(), 64, [&](int depth, const JorvItem *item) {
        events.push_back(item ? (item->isFolder ? "fold " : "file ") + item->name : "end " + std::to_string(depth));
        return false;
    });
    ::close(s);
    EXPECT_EQ(err, 0);
    const std::vector<std::string> expected = {
        "file .hidden.aif", "file a.wav", "file b.aif", "file linkToFile.aif", "fold sub", "file c.mp3",
        "fold deeper", "file d.flac", "end 2", "end 1", "end 0"};
    EXPECT_EQ(events, expected);
}

TEST(MavletWalk, StopsWhenAskedAndHonoursTheDepthLimit) {
    Folder f;
    std::string p = f.path();
    for (int i = 0; i < 5; ++i) {
        p += "/l" + std::to_string(i);
        ::mkdir(p.c_str(), 0777);
        touch(p + "/f.aif");
    }
    touch(p + "/.hidden.aif");
    ::mkdir((p + "/.dot").c_str(), 0777);
    touch(p + "/.dot/in-hidden-folder.aif");
    int files = 0, folders = 0;
    std::vector<std::pair<int, std::string>> beyond;
    JorvFSIterateContainer(f.path(), 3, [&](int depth, const JorvItem *item) {
        if (item && item->beyondLimit)
            beyond.emplace_back(depth, item->path.substr(f.path().size()));
        else if (item)
            (item->isFolder ? folders : files)++;
        return false;
    });
    EXPECT_EQ(files, 2);   // levels 1 and 2 are read; the third folder is not entered
    EXPECT_EQ(folders, 3);
    // ...but every file below it is told, by the walk's own rules (the hidden folder is not
    // entered; the hidden file is told, and left to the caller).
    const std::vector<std::pair<int, std::string>> expected = {
        {4, "/l0/l1/l2/f.aif"}, {5, "/l0/l1/l2/l3/f.aif"}, {6, "/l0/l1/l2/l3/l4/.hidden.aif"},
        {6, "/l0/l1/l2/l3/l4/f.aif"}};
    EXPECT_EQ(beyond, expected);
    int seen = 0;
    EXPECT_NE(JorvFSIterateContainer(f.path(), 0, [&](int, const JorvItem *item) { return item && ++seen == 2; }), 0);
    EXPECT_EQ(seen, 2);
}

TEST(MavletNames, EndsWithIgnoresCaseAndDiacritics) {
    EXPECT_TRUE(PStrEndsWith("Song.M4A", ".m4a"));
    EXPECT_TRUE(PStrEndsWith("Song.m\xC3\xA4p", ".map"));   // ä
    EXPECT_FALSE(PStrEndsWith("Song.m4a2", ".m4a"));
    EXPECT_FALSE(PStrEndsWith("a", ".m4p"));
}
