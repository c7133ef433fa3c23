// --analyze and --similar on the command line: what they print, their exit status, and that a
// sound finds sounds of its own kind first.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "../../analysis/tests/SynthKit.h"
#include "CommandOutcome.h"
#include "TestFiles.h"

TEST(AnalysisCommand, BadArgumentsAndUnreadablePaths) {
    QTemporaryDir dir;
    const QString text = dir.path() + "/notes.wav";
    ASSERT_TRUE(writeText(text, "not a sound\n"));
    struct Case {
        QStringList args;
        int status;
        const char *said;  // on standard error
    };
    const Case cases[] = {
        {{"--analyze"}, 2, "usage"},
        {{"--similar"}, 2, "usage"},
        {{"--similar", text, "--count"}, 2, "usage"},
        {{"--similar", text, "--count", "0"}, 2, "count"},
        {{"--similar", text, "extra"}, 2, "usage"},
        {{"--analyze", dir.path() + "/missing"}, 1, "No such file or directory"},
        {{"--analyze", text}, 1, "not a folder"},
        {{"--similar", dir.path() + "/missing.wav"}, 1, "No such file or directory"},
        {{"--similar", text}, 1, "cannot be analysed"},
        {{"--similar", dir.path()}, 1, "cannot be analysed"},
    };
    for (const Case &c : cases) {
        const CommandOutcome r = runCommand(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.args.join(' ').toStdString();
    }
}

TEST(AnalysisCommand, EachSoundFindsItsOwnKindFirst) {
    QTemporaryDir dir;
    const QString lib = dir.path() + "/lib";
    ASSERT_TRUE(QDir().mkpath(lib + "/sub folder"));
    const double gains[] = {0.0, -9.0, -4.0};
    for (const synthkit::Kind &kind : synthkit::kinds())
        for (int v = 0; v < 3; ++v) {
            const QString path = QStringLiteral("%1/%2%3 %4.wav").arg(v == 1 ? lib + "/sub folder" : lib).arg(kind.name).arg(v).arg("take");
            ASSERT_TRUE(synthkit::writeWav(path.toStdString(), kind.make(v), gains[v]));
        }
    const CommandOutcome analysed = runCommand({"--analyze", lib});
    ASSERT_EQ(analysed.status, 0) << analysed.err.toStdString();
    EXPECT_TRUE(analysed.err.contains("21 files: 21 analysed now, 0 already in the index, 0 could not be analysed"))
        << analysed.err.toStdString();
    // A second run costs nothing: every file is already in the index.
    const CommandOutcome again = runCommand({"--analyze", lib});
    EXPECT_TRUE(again.err.contains("21 files: 0 analysed now, 21 already in the index")) << again.err.toStdString();

    for (const synthkit::Kind &kind : synthkit::kinds()) {
        const QString query = QStringLiteral("%1/%2%3 take.wav").arg(lib).arg(kind.name).arg(0);
        const CommandOutcome r = runCommand({"--similar", query, "--count", "3"});
        ASSERT_EQ(r.status, 0) << kind.name << ": " << r.err.toStdString();
        const QList<QByteArray> lines = r.out.split('\n');
        ASSERT_EQ(lines.size(), 4) << r.out.toStdString();  // three lines and the end
        double last = 0.0;
        for (int i = 0; i < 2; ++i) {
            const QList<QByteArray> fields = lines[i].split('\t');
            ASSERT_EQ(fields.size(), 2) << lines[i].toStdString();
            EXPECT_TRUE(fields[0].contains(QByteArray("/") + kind.name)) << kind.name << " found " << fields[0].toStdString();
            EXPECT_NE(fields[0], query.toUtf8()) << "the file itself is left out";
            const double distance = fields[1].toDouble();
            EXPECT_GE(distance, last);
            last = distance;
        }
    }
}
