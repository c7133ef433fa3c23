// Mavlet's command line: arguments, output lines and exit statuses.
#include "JorvFileSystem.h"
#include "MavletCommand.h"
#include "SrkVersion.h"
#include "TaskHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
struct Outcome { int status; QString out, err; };
Outcome run(const QStringList &args) {
    Outcome r;
    QTextStream out(&r.out), err(&r.err);
    r.status = RunMavletCommand(args, out, err);
    return r;
}
Outcome runBytes(const std::vector<std::string> &args) {
    Outcome r;
    QTextStream out(&r.out), err(&r.err);
    r.status = RunMavletCommand(args, out, err);
    return r;
}
}  // namespace

TEST(MavletCommandLine, ParsesOptionsIntoPopupItems) {
    struct Case { std::vector<std::string> args; bool ok; int16_t bitRate, sampleRate, quality, channels; };
    const Case cases[] = {
        {{"--bitrate", "16", "x"}, true, 1, 0, 0, 0},
        {{"--bitrate", "320", "--samplerate", "22050", "x"}, true, 18, 3, 0, 0},
        {{"--samplerate", "48000", "--quality", "medium", "--channels", "1", "x"}, true, 0, 7, 2, 3},
        {{"--quality", "high", "--channels", "2", "x"}, true, 0, 0, 3, 4},
        {{"--bitrate", "100", "x"}, false, 0, 0, 0, 0},
        {{"--bitrate", "x"}, false, 0, 0, 0, 0},
        {{"--samplerate", "44000", "x"}, false, 0, 0, 0, 0},
        {{"--quality", "best", "x"}, false, 0, 0, 0, 0},
        {{"--channels", "3", "x"}, false, 0, 0, 0, 0},
        {{"--bogus", "x"}, false, 0, 0, 0, 0},
        {{"--flat"}, false, 0, 0, 0, 0},   // nothing to convert
        {{"--jobs", "0", "x"}, false, 0, 0, 0, 0},
        {{"--jobs", "65", "x"}, false, 0, 0, 0, 0},
        {{"--jobs", "two", "x"}, false, 0, 0, 0, 0},
        {{"--jobs"}, false, 0, 0, 0, 0},
    };
    for (const Case &k : cases) {
        CConvertOptions o;
        QString why;
        ASSERT_EQ(ParseConvertArguments(k.args, &o, &why), k.ok) << k.args[0];
        if (!k.ok) {
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        EXPECT_EQ(o.bitRateItem.value_or(0), k.bitRate);
        EXPECT_EQ(o.sampleRateItem.value_or(0), k.sampleRate);
        EXPECT_EQ(o.qualityItem.value_or(0), k.quality);
        EXPECT_EQ(o.channelsItem.value_or(0), k.channels);
    }
    CConvertOptions o;
    QString why;
    ASSERT_TRUE(ParseConvertArguments({"--dest", "/d", "--flat", "--delete-source", "--update-library", "--jobs", "3",
                                       "a", "--", "--b"},
                                      &o, &why));
    EXPECT_EQ(o.jobs.value_or(0), 3);
    EXPECT_EQ(o.destination.value_or(""), "/d");
    EXPECT_TRUE(o.flat && o.deleteSource && o.updateLibrary);
    EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "--b"}));
}

TEST(MavletCommandLine, NamesAreEscapedIntoTextThatKeepsEveryByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\tb\nc\\d", "a\\tb\\nc\\\\d"},
        {"caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5"},   // UTF-8 as it is
        {"caf\xE9.wav", "caf\\xE9.wav"},                 // Latin-1
        {"\xC3", "\\xC3"},                               // cut sequence
        {"\xC0\xAF", "\\xC0\\xAF"},                       // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},               // a surrogate
        {"\xFF\\x", "\\xFF\\\\x"},                       // an escaped backslash stays apart from \xHH
    };
    for (const auto &[name, escaped] : cases)
        EXPECT_EQ(MavEscapeName(name), escaped) << escaped;
}

TEST(MavletCommandLine, HelpVersionAndTheWindowsArguments) {
    for (const char *help : {"--help", "-h"}) {
        const Outcome r = run({help});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains("--convert") && r.out.contains("--delete-source")) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty());
    }
    const Outcome v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(v.out.startsWith("Mavlet " SRK_VERSION "\n")) << v.out.toStdString();
    EXPECT_TRUE(v.out.contains("GPL")) << v.out.toStdString();
    // What goes to the terminal (true) and what opens the window (false), decided before Qt
    // needs a display: a wrong option anywhere before "--" is the terminal's.
    const struct { std::vector<const char *> args; bool terminal; } modes[] = {
        {{"--help"}, true},
        {{"song.wav"}, false},
        {{}, false},
        {{"--bogus"}, true},
        {{"song.wav", "--bogus"}, true},
        {{"-platform", "offscreen", "song.wav"}, false},
        {{"--platform", "offscreen"}, false},
        {{"--", "--odd name.wav"}, false},
        {{"-", "-x.wav"}, false},
    };
    for (const auto &m : modes) {
        std::vector<char *> argv{const_cast<char *>("Mavlet")};
        for (const char *a : m.args)
            argv.push_back(const_cast<char *>(a));
        EXPECT_EQ(IsMavletCommand(int(argv.size()), argv.data()), m.terminal) << (m.args.empty() ? "" : m.args.back());
    }
    const Outcome bogus = run({"song.wav", "--bogus"});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_TRUE(bogus.err.startsWith("Mavlet: unknown option --bogus\nusage:")) << bogus.err.toStdString();
    EXPECT_TRUE(bogus.out.isEmpty());

    struct Case { std::vector<std::string> args; bool ok; std::vector<std::string> documents; };
    const Case cases[] = {
        {{"a.wav", "caf\xE9"}, true, {"a.wav", "caf\xE9"}},
        {{"--bogus", "a.wav"}, false, {}},
        {{"--", "--odd name.wav", "b"}, true, {"--odd name.wav", "b"}},
        {{"-", "./--x"}, true, {"-", "./--x"}},
    };
    for (const Case &k : cases) {
        std::vector<std::string> documents;
        std::string bad;
        EXPECT_EQ(DocumentArguments(k.args, &documents, &bad), k.ok) << k.args[0];
        if (k.ok)
            EXPECT_EQ(documents, k.documents);
        else
            EXPECT_EQ(bad, k.args[0]);
    }
}

TEST(MavletCommandLine, NameThatIsNotUtf8ConvertsAndIsReportedEscaped) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string in = root + "/caf\xE9 \xFF.wav";
    writeWave(in, 0.2);
    const Outcome r = runBytes({"--convert", "--dest", root, in});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(MavPathExists(root + "/caf\xE9 \xFF.m4a"));
    EXPECT_EQ(r.out.toStdString(), "converted\t" + root + "/caf\\xE9 \\xFF.wav\t" + root + "/caf\\xE9 \\xFF.m4a\n");
    // No tag dump without tracing, and no summary when everything converted: nothing at all.
    EXPECT_EQ(r.err.toStdString(), "");
}

TEST(MavletCommandLine, ConvertReportsEveryItemAndExitsByOutcome) {
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + "/in/sub");
    QDir().mkpath(root + "/out");
    writeWave((root + "/in/one.wav").toStdString(), 0.2);
    writeWave((root + "/in/sub/two\tlines.wav").toStdString(), 0.2);
    std::ofstream((root + "/in/.hidden.wav").toStdString()) << "x";
    writeWave((root + "/.top.wav").toStdString(), 0.2);

    const Outcome ok = run({"--convert", "--bitrate", "64", "--dest", root + "/out", root + "/in", root + "/.top.wav"});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    const QStringList lines = ok.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 3) << ok.out.toStdString();
    EXPECT_TRUE(lines.contains("converted\t" + root + "/in/one.wav\t" + root + "/out/in/one.m4a"));
    EXPECT_TRUE(lines.contains("converted\t" + root + "/in/sub/two\\tlines.wav\t" + root + "/out/in/sub/two\\tlines.m4a"));
    EXPECT_TRUE(lines.contains("skipped\t" + root + "/.top.wav\thidden"));
    EXPECT_FALSE(QFile::exists(root + "/out/in/.hidden.m4a"));

    const Outcome missing = run({"--convert", "--dest", root + "/out", "--flat", root + "/nothing.wav"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.startsWith("failed\t" + root + "/nothing.wav\tThe original file can't be found."));

    const Outcome noDest = run({"--convert", "--dest", root + "/nowhere", root + "/in"});
    EXPECT_EQ(noDest.status, 1);
    EXPECT_TRUE(noDest.err.contains("The destination folder for the current file could not be found."));
    EXPECT_EQ(run({"--convert", "--bitrate", "100", root + "/in"}).status, 2);
    EXPECT_EQ(run({"--convert"}).status, 2);
}

// A folder deeper than the walk goes: with the folders flattened, every file below the deepest
// folder entered is named as left out and the exit status says that not everything converted;
// with the folders kept, the batch stops at the level that does not fit and leaves no empty
// folder behind.
TEST(MavletCommandLine, FilesTooDeepAreNamedAndLeaveNoEmptyFolder) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::string chain = root + "/in";
    QDir().mkpath(QString::fromStdString(chain));
    writeWave(chain + "/a.wav", 0.1);
    for (int i = 1; i <= 63; ++i)
        chain += "/d";
    QDir().mkpath(QString::fromStdString(chain + "/d/e"));
    writeWave(chain + "/edge.wav", 0.1);          // 64 levels down: the deepest file converted
    writeWave(chain + "/d/deep.wav", 0.1);        // one level more
    writeWave(chain + "/d/e/deeper.wav", 0.1);
    std::ofstream(chain + "/d/.hidden.wav") << "x";
    QDir().mkpath(QString::fromStdString(root + "/flat"));
    QDir().mkpath(QString::fromStdString(root + "/kept"));

    const Outcome flat = runBytes({"--convert", "--flat", "--dest", root + "/flat", root + "/in"});
    EXPECT_EQ(flat.status, 1) << flat.out.toStdString() << flat.err.toStdString();
    const std::string why = "more than 64 nested folders deep; drag its folder instead";
    // In the walk's order (name order, depth first: "a.wav", then "d" before "edge.wav").
    EXPECT_EQ(flat.out.toStdString(), "converted\t" + root + "/in/a.wav\t" + root + "/flat/in/a.m4a\n" +
                                          "skipped\t" + chain + "/d/deep.wav\t" + why + "\n" +
                                          "skipped\t" + chain + "/d/e/deeper.wav\t" + why + "\n" +
                                          "converted\t" + chain + "/edge.wav\t" + root + "/flat/in/edge.m4a\n");
    EXPECT_TRUE(flat.err.contains(QString::fromStdString("Skipped \u201C" + chain + "/d/deep.wav\u201D: " + why)))
        << flat.err.toStdString();
    EXPECT_EQ(listing(root + "/flat/in"), (std::set<std::string>{"a.m4a", "edge.m4a"}));

    const Outcome kept = runBytes({"--convert", "--dest", root + "/kept", root + "/in"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_TRUE(kept.err.contains("Too many nested folders.")) << kept.err.toStdString();
    EXPECT_EQ(listing(root + "/kept/in"), std::set<std::string>{"a.m4a"});
}

TEST(MavletCommandLine, NeverWritesTheSavedSettings) {
    QTemporaryDir dir;
    const QString ini = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Mavlet/Mavlet.ini";
    QFile::remove(ini);
    writeWave((dir.path() + "/a.wav").toStdString(), 0.1);
    EXPECT_EQ(run({"--convert", "--dest", dir.path(), dir.path() + "/a.wav"}).status, 0);
    EXPECT_FALSE(QFile::exists(ini));
    QDir().mkpath(QFileInfo(ini).path());
    const QByteArray saved = "[General]\nEbtr=1\nPdst=4\nPdss=" + dir.path().toUtf8() + "\n";
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(saved);
    f.close();
    // The saved bit-rate item (16 kbit/s) and destination apply; the file stays as it was.
    const Outcome r = run({"--convert", "--samplerate", "22050", dir.path() + "/a.wav"});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(dir.path() + "/a.1.m4a"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved);
    QFile::remove(ini);
}

TEST(MavletCommandLine, DumpTagsStatuses) {
    QTemporaryDir dir;
    const std::string wav = dir.path().toStdString() + "/t.wav";
    writeWave(wav, 0.1);
    EXPECT_EQ(run({"--dump-tags", QString::fromStdString(wav)}).out, "No movie user data.\n");
    ASSERT_EQ(run({"--convert", "--dest", dir.path(), QString::fromStdString(wav)}).status, 0);
    const Outcome dump = run({"--dump-tags", dir.path() + "/t.m4a"});
    EXPECT_EQ(dump.status, 0);
    // The stamp comes back as a copyright-sign item, its sign printed in UTF-8.
    EXPECT_TRUE(dump.out.contains(QRegularExpression("Found 1 items of type ©[a-z]{3}\\.\n'©[a-z]{3}' #1: \"Mavlet v1\\.0")))
        << dump.out.toStdString();
    EXPECT_EQ(run({"--dump-tags", dir.path() + "/none.wav"}).status, 1);
    EXPECT_EQ(run({"--dump-tags"}).status, 2);
    EXPECT_EQ(run({"--dump-tags", "a", "b"}).status, 2);
}
