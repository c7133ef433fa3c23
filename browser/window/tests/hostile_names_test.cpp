// The command line and the folder listing on hostile trees: names that are not UTF-8 or hold
// a newline, a tab or a backslash, folders nested far below the longest path the kernel takes,
// named pipes in the place of audio files, and paths that do not exist or cannot be read.
#include "CommandLine.h"
#include "CommandOutcome.h"
#include "FolderModel.h"
#include "HostileFiles.h"
#include "SeekerMemory.h"
#include "SrkUtils.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using srk::hostile::finishesWithin;
using srk::hostile::HostileDir;

namespace {
using Outcome = CommandOutcome;

Outcome run(const QStringList &args) { return runCommand(args); }

QString text(const std::string &bytes) { return SrkUtils::pathFromNative(QByteArrayView(bytes.data(), qsizetype(bytes.size()))); }

// A short tone written under a plain name, then moved to `name` in `folder` (any bytes, any depth).
void placeTone(const HostileDir &dir, const std::string &folder, const std::string &name, int format = SF_FORMAT_WAV) {
    const std::string tmp = dir.file("tone.tmp");
    ASSERT_TRUE(writeTone(QString::fromStdString(tmp), format | SF_FORMAT_PCM_16));
    ASSERT_TRUE(srk::hostile::moveInto(tmp, folder, name));
}
}  // namespace

TEST(PathText, EveryByteStringComesBackUnchanged) {
    const std::string cases[] = {
        "/plain/ascii.wav", "/caf\xc3\xa9/\xf0\x9f\x8e\xb5.wav",   // UTF-8
        "/caf\xe9.wav",                                              // Latin-1
        "/\xff\xfe\x80", "/\xc3", "/\xed\xa0\x80",                   // stray bytes, a truncated sequence, an encoded surrogate
        "/\xc0\xaf", "/\xf4\x90\x80\x80",                            // overlong, above U+10FFFF
    };
    for (const std::string &bytes : cases) {
        const QString t = text(bytes);
        EXPECT_EQ(SrkUtils::nativePath(t), bytes);
        EXPECT_EQ(SrkUtils::pathFromNative(SrkUtils::nativePathBytes(t)), t);
    }
    EXPECT_EQ(text("/caf\xc3\xa9"), QString::fromUtf8("/caf\xc3\xa9"));
    EXPECT_EQ(text("/caf\xe9").at(4).unicode(), 0xDCE9) << "a stray byte keeps its value";
}

TEST(HostileNames, ScanAndInfoPrintNamesByteForByteOnOneLineEach) {
    HostileDir dir;
    const std::string d = dir.path();
    placeTone(dir, d, "caf\xe9.wav");
    placeTone(dir, d, "two\nlines.wav");
    placeTone(dir, d, "tab\there.wav");
    placeTone(dir, d, "back\\slash.wav");
    placeTone(dir, d, "take\xff");   // no extension: found by content with --deep

    const Outcome scan = run({"--scan", text(d), "--deep"});
    EXPECT_EQ(scan.status, 0) << scan.err.toStdString();
    const QByteArray root = QByteArray::fromStdString(d);
    EXPECT_EQ(scan.out, root + "/back\\\\slash.wav\n" + root + "/caf\xe9.wav\n" + root + "/tab\\there.wav\n" + root +
                            "/take\xff\n" + root + "/two\\nlines.wav\n");

    const Outcome info = run({"--info", text(d + "/caf\xe9.wav"), text(d + "/two\nlines.wav")});
    EXPECT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_EQ(info.out, root + "/caf\xe9.wav\tplayable\t44100.00\t2\t16\tWAVE\t17640\n" + root +
                            "/two\\nlines.wav\tplayable\t44100.00\t2\t16\tWAVE\t17640\n");

    // The rate rewrite takes such a name too.
    EXPECT_EQ(run({"--rewrite-rate", "0.5", text(d + "/caf\xe9.wav")}).status, 0);
    EXPECT_TRUE(run({"--info", text(d + "/caf\xe9.wav")}).out.contains("\t22050.00\t"));
}

TEST(HostileNames, ListedAndSavedUnderTheirOwnBytes) {
    HostileDir dir;
    const std::string d = dir.path();
    placeTone(dir, d, "caf\xe9.aif", SF_FORMAT_AIFF);
    placeTone(dir, d, "take\xff");
    FolderModel model;
    const QStringList names = model.directoryContentsAtPath(text(d));
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(SrkUtils::nativePath(names[0]), "caf\xe9.aif");
    EXPECT_EQ(SrkUtils::nativePath(names[1]), "take\xff");

    // The saved scan memory keeps the real bytes.
    SeekerMemory memory(QString::fromStdString(d));
    const QStringList list = {text(d + "/caf\xe9.aif"), text(d + "/take\xff")};
    ASSERT_TRUE(memory.write(list));
    EXPECT_EQ(memory.read().value(), list);
    QFile saved(memory.saveSeekerFilename());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains(QByteArray::fromStdString("<string>" + d + "/caf\xe9.aif</string>")));
}

TEST(HostileNames, TwentyFiveLevelsOf243CharacterFoldersAreScannedAndListedCompletely) {
    HostileDir dir;
    // Two files at every level: one named like audio, one found by its content only.
    const std::string deepest = srk::hostile::makeDeepFolders(dir.path(), 25, 243);
    std::vector<std::string> levels;
    for (size_t at = dir.path().size() + 1; at <= deepest.size(); at += 244)
        levels.push_back(deepest.substr(0, at + 243));
    for (const std::string &level : levels) {
        placeTone(dir, level, "kick.wav");
        placeTone(dir, level, "take");
    }
    ASSERT_EQ(levels.size(), 25u);
    ASSERT_GT(levels.back().size(), 6000u);
    const Outcome scan = run({"--scan", text(dir.path()), "--deep"});
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.out.count('\n'), 50);
    EXPECT_TRUE(scan.out.contains(QByteArray::fromStdString(levels.back() + "/take\n")));

    const Outcome info = run({"--info", text(levels.back() + "/take")});
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(info.out.endsWith("/take\tplayable\t44100.00\t2\t16\tWAVE\t17640\n")) << info.out.right(80).toStdString();

    FolderModel model;
    EXPECT_EQ(model.directoryContentsAtPath(text(levels.back())), (QStringList{"kick.wav", "take"}));
    EXPECT_TRUE(srkIsFolder(text(levels.back())));
}

TEST(HostileNames, ExitStatusSaysWhatHappened) {
    HostileDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(::mkdir((d + "/x.wav").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((d + "/pipe.wav").c_str(), 0644), 0);
    placeTone(dir, d, "a.wav");
    const QString missing = text(d + "/missing.wav");
    struct Case {
        QStringList args;
        int status;
        QByteArray outEnd;   // the end of standard output
        QByteArray err;      // a part of standard error
    } cases[] = {
        {{"--info", missing}, 1, "missing.wav\tnot-playable\t0.00\t0\t0\t0\t0\n", "missing.wav: No such file or directory"},
        {{"--info", text(d + "/x.wav")}, 0, "x.wav\tnot-playable\t0.00\t0\t0\t0\t0\n", ""},
        {{"--info", text(d + "/pipe.wav")}, 0, "pipe.wav\tnot-playable\t0.00\t0\t0\t0\t0\n", ""},
        {{"--info", text(d + "/a.wav"), missing}, 1, "missing.wav\tnot-playable\t0.00\t0\t0\t0\t0\n", "No such file"},
        {{"--scan", missing}, 1, "", "missing.wav: No such file or directory"},
        {{"--scan", text(d + "/a.wav")}, 1, "", "a.wav: not a folder"},
        {{"--reset-rate", missing}, 1, "", "missing.wav: No such file or directory"},
        {{"--reset-rate", text(d + "/pipe.wav")}, 1, "", "Check permissions.\nSoundrake: " + QByteArray::fromStdString(d) + "/pipe.wav: not a regular file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Run in a child with a time limit: a pipe opened for reading would block for ever.
        EXPECT_TRUE(finishesWithin(10, [&] {
            const Outcome r = run(c.args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_TRUE(r.out.endsWith(c.outEnd)) << r.out.toStdString();
            EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
            return r.status == c.status && r.out.endsWith(c.outEnd) && r.err.contains(c.err);
        }));
    }
}

TEST(HostileNames, PipesBesideFilesNeverBlockInfoOrDeepScan) {
    HostileDir dir;
    const std::string d = dir.path();
    for (const char *name : {"junk1", "junk2"}) {
        QFile junk(QString::fromStdString(d + "/" + name));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray("not a sound ").repeated(300));
    }
    ASSERT_EQ(::mkfifo((d + "/._junk1").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((d + "/.AppleDouble").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((d + "/.AppleDouble/junk2").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((d + "/pipe.wav").c_str(), 0644), 0);
    placeTone(dir, d, "take");
    const QByteArray root = QByteArray::fromStdString(d);
    EXPECT_TRUE(finishesWithin(10, [&] {
        const Outcome info = run({"--info", text(d + "/junk1"), text(d + "/junk2")});
        const Outcome scan = run({"--scan", text(d), "--deep"});
        EXPECT_EQ(info.out, root + "/junk1\tnot-playable\t0.00\t0\t0\t0\t0\n" + root +
                                "/junk2\tnot-playable\t0.00\t0\t0\t0\t0\n");
        EXPECT_EQ(scan.out, root + "/pipe.wav\n" + root + "/take\n") << "the pipe is listed by its name, never opened";
        return info.status == 0 && scan.status == 0;
    }));
}

TEST(HostileNames, AHeaderThatDoesNotAddUpIsNotCalledALockedFile) {
    HostileDir dir;
    placeTone(dir, dir.path(), "a.wav");
    // The RIFF size claims far more than the file holds.
    QFile f(QString::fromStdString(dir.file("a.wav")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(4);
    f.write("\xff\xff\xff\x7f", 4);
    f.close();
    const Outcome r = run({"--rewrite-rate", "2", text(dir.file("a.wav"))});
    EXPECT_EQ(r.status, 1);
    const QList<QByteArray> lines = r.err.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "Unable to write the file header.  Is the file locked?  Check permissions.");
    EXPECT_TRUE(lines[1].startsWith("Soundrake: " + QByteArray::fromStdString(dir.file("a.wav")) + ": ")) << lines[1].toStdString();
    EXPECT_GT(lines[1].size(), qsizetype(dir.file("a.wav").size() + 13)) << "a reason follows";
}

TEST(HostileNames, UnreadableFolderIsAFailedScan) {
    HostileDir dir;
    const std::string locked = dir.file("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0), 0);
    placeTone(dir, dir.path(), "a.wav");
    // As an ordinary user: the superuser reads every folder.
    EXPECT_TRUE(finishesWithin(10, [&] {
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                return false;
        }
        const Outcome r = run({"--scan", text(locked)});
        return r.status == 1 && r.out.isEmpty() && r.err.contains("locked: Permission denied");
    }));
    ::chmod(locked.c_str(), 0755);
}
