#include "CommandLine.h"
#include "OpenPaths.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
struct Outcome {
    int status;
    QString out, err;
};

Outcome run(const QStringList &args) {
    Outcome r;
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    r.status = runSoundrakeCommand(args, out, err);
    r.out = QString::fromUtf8(out.data());
    r.err = QString::fromUtf8(err.data());
    return r;
}
}  // namespace

TEST(CommandLine, InfoPrintsOneTabSeparatedLinePerPath) {
    QTemporaryDir dir;
    const QString aif = dir.path() + "/Loop one.aif", bare = dir.path() + "/take1", txt = dir.path() + "/notes.txt";
    ASSERT_TRUE(writeTone(aif, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 1.0));
    ASSERT_TRUE(writeTone(bare, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 0.5));
    ASSERT_TRUE(writeText(txt));
    ASSERT_TRUE(writeText(dir.path() + "/song.mp3"));
    const Outcome r = run({"--info", aif, bare, txt, dir.path() + "/song.mp3"});
    EXPECT_EQ(r.status, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], aif + "\tplayable\t44100.00\t2\t16\tAIFF\t176400");
    EXPECT_EQ(lines[1], bare + "\tplayable\t48000.00\t1\t24\tWAVE\t72000");
    EXPECT_EQ(lines[2], txt + "\tnot-playable\t0.00\t0\t0\t0\t0");
    EXPECT_EQ(lines[3], dir.path() + "/song.mp3\tnot-playable\t0.00\t0\t0\tMP3 \t0");
}

TEST(CommandLine, RewriteAndResetTheDeclaredRate) {
    QTemporaryDir dir;
    const QString wav = dir.path() + "/a b.wav";
    ASSERT_TRUE(writeTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100));
    EXPECT_EQ(run({"--rewrite-rate", "0.5", wav}).status, 0);
    EXPECT_TRUE(run({"--info", wav}).out.contains("\t22050.00\t"));
    EXPECT_EQ(run({"--reset-rate", wav}).status, 0);
    EXPECT_TRUE(run({"--info", wav}).out.contains("\t44100.00\t"));

    const QString txt = dir.path() + "/notes.txt";
    ASSERT_TRUE(writeText(txt));
    const Outcome refused = run({"--rewrite-rate", "2", txt});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Unable to write the file header.  Is the file locked?  Check permissions.\n"
                           "Soundrake: " + txt + ": too short for a container header\n");
    EXPECT_EQ(run({"--reset-rate", dir.path() + "/missing.wav"}).status, 1);
}

TEST(CommandLine, ScanPrintsTheSeekersFilteredList) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Drums/Kicks"));
    ASSERT_TRUE(writeTone(dir.path() + "/Drums/Kicks/Big Kick.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeTone(dir.path() + "/Drums/snare.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeTone(dir.path() + "/Drums/kick2", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const Outcome all = run({"--scan", dir.path()});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, dir.path() + "/Drums/Kicks/Big Kick.aif\n" + dir.path() + "/Drums/snare.wav\n");
    const Outcome deep = run({"--scan", dir.path(), "--deep", "--filter", "KICK"});
    EXPECT_EQ(deep.out, dir.path() + "/Drums/kick2\n" + dir.path() + "/Drums/Kicks/Big Kick.aif\n");
}

TEST(CommandLine, BadArgumentsGetTheUsageAndStatusTwo) {
    const QStringList bad[] = {{}, {"--info"}, {"--rewrite-rate", "x", "/a.wav"}, {"--rewrite-rate", "-1", "/a.wav"},
                               {"--rewrite-rate", "/a.wav"}, {"--reset-rate"}, {"--frobnicate"}, {"--scan"},
                               {"-x"}, {"--help", "extra"}, {"--version", "--info"}};
    for (const QStringList &args : bad) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage:")) << args.join(' ').toStdString();
    }
}

// The window's command line: of all the items given, the first that can be opened is shown;
// each item that cannot be opened is named with the reason, in order.
TEST(OpenPaths, TheFirstOpenableItemIsShownAndTheOthersThatCannotBeOpenedAreNamed) {
    QTemporaryDir dir;
    const QString lib = dir.path();
    ASSERT_TRUE(QDir().mkpath(lib + "/Loops"));
    ASSERT_TRUE(writeTone(lib + "/Loops/beat.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(QFile::link(lib + "/gone.wav", lib + "/dangling.wav"));
    const QString missing = "/nonexistent/folder";
    const QString underAFile = lib + "/Loops/beat.wav/x";
    const struct {
        QStringList given;
        QString open;
        QStringList named;  // the paths named, in order
    } cases[] = {
        {{missing}, "", {missing}},
        {{missing, lib + "/Loops"}, lib + "/Loops", {missing}},
        {{lib + "/Loops/beat.wav", missing, lib + "/Loops"}, lib + "/Loops/beat.wav", {missing}},
        {{underAFile, lib + "/dangling.wav", lib + "/Loops"}, lib + "/Loops", {underAFile, lib + "/dangling.wav"}},
        {{"", lib + "/Loops"}, lib + "/Loops", {}},
        {{}, "", {}},
    };
    for (const auto &c : cases) {
        const OpenPaths r = chooseOpenPath(c.given);
        const std::string label = c.given.join(" | ").toStdString();
        EXPECT_EQ(r.open, c.open) << label;
        ASSERT_EQ(r.unopenable.size(), c.named.size()) << label;
        for (qsizetype i = 0; i < c.named.size(); ++i) {
            EXPECT_TRUE(r.unopenable[i].startsWith(c.named[i] + ": ")) << r.unopenable[i].toStdString();
            EXPECT_GT(r.unopenable[i].size(), c.named[i].size() + 2) << "a reason is given";
        }
    }
    EXPECT_TRUE(chooseOpenPath({missing}).unopenable[0].contains("No such file")) << "the system's own words";
}

// Help and version go to standard output with status 0, so that `Soundrake --help | less` and
// help2man work; everything of a printed option list is an option the command line takes.
TEST(CommandLine, HelpAndVersionOnStandardOutput) {
    for (const char *help : {"--help", "-h"}) {
        const Outcome r = run({help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_TRUE(r.err.isEmpty());
        EXPECT_TRUE(r.out.startsWith("usage: Soundrake")) << r.out.toStdString();
        for (const char *option : {"--info", "--rewrite-rate", "--reset-rate", "--scan", "--deep", "--filter",
                                   "--in-paths", "--waveform", "--width", "--tempo", "--version"})
            EXPECT_TRUE(r.out.contains(option)) << option;
    }
    const Outcome v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(v.err.isEmpty());
    const QString first = v.out.section('\n', 0, 0);
    EXPECT_TRUE(QRegularExpression("^Soundrake [0-9]+\\.[0-9]+\\.[0-9]+$").match(first).hasMatch()) << v.out.toStdString();
    EXPECT_TRUE(v.out.contains("GPL")) << v.out.toStdString();
}
