// The tempo tag writer on small files made with ffmpeg, read back with ffprobe.
#include "TempoTagWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

QString run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A 0.3 s tone with a title, made by ffmpeg with the given output options.
QString makeFixture(const QDir &dir, const QString &name, const QStringList &options) {
    const QString path = dir.filePath(name);
    QStringList args{"-v", "error", "-f", "lavfi", "-i", "sine=d=0.3"};
    args << options << QStringList{"-metadata", "title=Song", "-metadata", "artist=Someone", path};
    run(QStringLiteral("ffmpeg"), args);
    return path;
}

QString tag(const QString &path, const QString &key) {
    // Containers keep tags on the format (MP3, MPEG-4, FLAC) or on the stream (Ogg).
    const QString format = run(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format_tags=" + key, "-of",
                                                           "default=nw=1:nk=1", path});
    if (!format.isEmpty())
        return format;
    return run(QStringLiteral("ffprobe"),
               {"-v", "error", "-show_entries", "stream_tags=" + key, "-of", "default=nw=1:nk=1", path});
}

// The 'tmpo' item of an MPEG-4 file, read by walking its atoms (moov/udta/meta/ilst/tmpo/data).
QString mp4Tempo(const QByteArray &d) {
    auto be32 = [&](qsizetype at) {
        return quint32(quint8(d[at])) << 24 | quint32(quint8(d[at + 1])) << 16 | quint32(quint8(d[at + 2])) << 8 |
               quint32(quint8(d[at + 3]));
    };
    const QList<QByteArray> route{"moov", "udta", "meta", "ilst", "tmpo", "data"};
    qsizetype begin = 0, end = d.size();
    for (const QByteArray &want : route) {
        qsizetype at = begin;
        bool found = false;
        while (at + 8 <= end) {
            const quint32 size = be32(at);
            if (size < 8 || at + size > end)
                return QStringLiteral("<bad atom>");
            if (d.mid(at + 4, 4) == want) {
                begin = at + 8 + (want == "meta" ? 4 : 0);  // meta has version and flags
                end = at + size;
                found = true;
                break;
            }
            at += size;
        }
        if (!found)
            return {};
    }
    if (end - begin != 10)  // type, locale, 16-bit value
        return QStringLiteral("<bad tmpo>");
    return QString::number(quint16(quint8(d[begin + 8]) << 8 | quint8(d[begin + 9])));
}

QString audioChecksum(const QString &path) {
    return run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
}

void appendId3v1(const QString &path, const char *title, const char *artist) {
    QByteArray tag("TAG");
    tag += QByteArray(title).leftJustified(30, '\0') + QByteArray(artist).leftJustified(30, '\0');
    tag += QByteArray(30 + 4 + 30, '\0') + QByteArray(1, char(255));
    QFile f(path);
    if (f.open(QIODevice::Append))
        f.write(tag);
}

QByteArray bytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(TempoTagWriter, WritesTheTempoIntoEachTagTypeAndKeepsTheRest) {
    struct Case {
        const char *name;
        QStringList options;
        const char *bpmKey;
        char id3Version;  // the ID3v2 major version expected at byte 3, or 0
        bool id3v1Only = false;  // the file's only tag is an ID3v1 tag
    };
    const Case cases[] = {
        {"a.mp3", {"-id3v2_version", "3"}, "TBPM", 3},
        {"b.m4a", {"-c:a", "aac"}, "tmpo", 0},
        {"c.flac", {}, "BPM", 0},
        {"d.ogg", {"-c:a", "libvorbis"}, "BPM", 0},
        {"e.opus", {"-c:a", "libopus"}, "BPM", 0},
        {"f.mp3", {"-id3v2_version", "0"}, "TBPM", 4, true},  // no ID3v2: a 2.4 tag is added
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = makeFixture(QDir(dir.path()), QString::fromLatin1(k.name), k.options);
        if (k.id3v1Only)
            appendId3v1(path, "Song", "Someone");
        const QString sum = audioChecksum(path);
        ASSERT_TRUE(sum.startsWith(QLatin1String("MD5="))) << sum.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        ASSERT_EQ(::setxattr(QFile::encodeName(path).constData(), "user.xdg.comment", "kick", 4, 0), 0);
        const QByteArray before = bytes(path);

        QString error;
        ASSERT_TRUE(TempoTagWriter::write(path, 128, &error)) << error.toStdString();
        // ffprobe does not show the MPEG-4 tempo item: it is read from the atoms.
        auto bpmOf = [&] {
            return qstrcmp(k.bpmKey, "tmpo") == 0 ? mp4Tempo(bytes(path)) : tag(path, QLatin1String(k.bpmKey));
        };
        EXPECT_EQ(bpmOf(), QStringLiteral("128"));
        EXPECT_EQ(tag(path, QStringLiteral("title")), QStringLiteral("Song"));
        EXPECT_EQ(tag(path, QStringLiteral("artist")), QStringLiteral("Someone"));
        EXPECT_EQ(audioChecksum(path), sum);
        const QByteArray after = bytes(path);
        if (k.id3Version) {
            ASSERT_TRUE(after.startsWith("ID3"));
            EXPECT_EQ(after[3], k.id3Version);
        }
        if (before.right(128).startsWith("TAG")) {  // an ID3v1 tag stays as it was
            EXPECT_EQ(after.right(128), before.right(128));
        }
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        char comment[16] = {};
        EXPECT_EQ(::getxattr(QFile::encodeName(path).constData(), "user.xdg.comment", comment, sizeof comment), 4);
        EXPECT_STREQ(comment, "kick");

        // Again, over the tempo just written: one value, the new one.
        ASSERT_TRUE(TempoTagWriter::write(path, 97, &error)) << error.toStdString();
        EXPECT_EQ(bpmOf(), QStringLiteral("97"));
    }
    // Nothing is left beside the files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), int(std::size(cases)));
}

TEST(TempoTagWriter, FollowsALinkToItsFile) {
    QTemporaryDir dir;
    const QString path = makeFixture(QDir(dir.path()), QStringLiteral("song.flac"), {});
    const QString link = dir.filePath(QStringLiteral("link.flac"));
    ASSERT_TRUE(QFile::link(path, link));
    QString error;
    ASSERT_TRUE(TempoTagWriter::write(link, 140, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(tag(path, QStringLiteral("BPM")), QStringLiteral("140"));
}

TEST(TempoTagWriter, FailuresLeaveTheFileAsItWas) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("broken.mp3"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    for (const QString &path : {garbage, text}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(700, 'x'));
    }
    struct Case {
        QString path;
        const char *reasonHas;
    };
    const Case cases[] = {
        {garbage, "TagLib"},
        {text, "TagLib"},
        {dir.filePath(QStringLiteral("missing.mp3")), "no such file"},
        {dir.path(), "not a regular file"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        const QByteArray before = bytes(k.path);
        QString error;
        EXPECT_FALSE(TempoTagWriter::write(k.path, 120, &error));
        EXPECT_TRUE(error.contains(QLatin1String(k.reasonHas))) << error.toStdString();
        EXPECT_EQ(bytes(k.path), before);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
