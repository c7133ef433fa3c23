// The tempo tag writer on small files made with ffmpeg, read back with ffprobe.
#include "TagLayout.h"
#include "TempoStore.h"
#include "TempoTagWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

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
        {garbage, "not a kind of sound file"},
        {text, "not a kind of sound file"},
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


bool putBytes(const QByteArray &path, const QByteArray &data) {
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

quint32 be24(const QByteArray &d, qsizetype at) {
    return quint32(quint8(d[at])) << 16 | quint32(quint8(d[at + 1])) << 8 | quint32(quint8(d[at + 2]));
}

// A FLAC file's metadata blocks: (header offset, type, length) up to the last one.
struct FlacBlock {
    qsizetype at;
    int type;
    quint32 length;
};
QList<FlacBlock> flacBlocks(const QByteArray &d) {
    QList<FlacBlock> blocks;
    for (qsizetype at = 4; at + 4 <= d.size();) {
        blocks.append({at, quint8(d[at]) & 0x7f, be24(d, at + 1)});
        if (quint8(d[at]) & 0x80)
            break;
        at += 4 + blocks.last().length;
    }
    return blocks;
}

// The FLAC file without its padding block: a tag that grows then needs more room.
QByteArray withoutFlacPadding(const QByteArray &d) {
    QByteArray out = d.left(4);
    const QList<FlacBlock> blocks = flacBlocks(d);
    QList<QByteArray> kept;
    for (const FlacBlock &b : blocks)
        if (b.type != 1)
            kept.append(d.mid(b.at, 4 + b.length));
    for (int i = 0; i < kept.size(); ++i) {
        kept[i][0] = char((quint8(kept[i][0]) & 0x7f) | (i + 1 == kept.size() ? 0x80 : 0));
        out += kept[i];
    }
    const FlacBlock &last = blocks.last();
    return out + d.mid(last.at + 4 + last.length);
}

constexpr qint64 kPage = 4096;

// A fixture whose size is a whole number of pages: any growth of its tag needs one more page.
// A comment of the right length pads it.
QString makePageFixture(const QDir &dir, const QString &name, const QStringList &options) {
    const QString path = dir.filePath(name);
    int length = 1;
    for (int attempt = 0; attempt < 12; ++attempt) {
        QFile::remove(path);
        makeFixture(dir, name, options + QStringList{"-metadata", "comment=" + QString(length, QLatin1Char('c'))});
        if (name.endsWith(QLatin1String(".flac")))
            putBytes(QFile::encodeName(path), withoutFlacPadding(bytes(path)));
        const qint64 rest = QFileInfo(path).size() % kPage;
        if (rest == 0)
            return path;
        length += (rest < kPage / 2 && length > rest) ? -int(rest) : int(kPage - rest);
    }
    return {};
}

// A small file system of its own (tmpfs) holding the file and exactly as many free pages as
// the file has: a copy with a bigger tag does not fit. Needs root to mount.
// A FIFO where the track should be is refused at once; the writer never waits on it for a writer.
TEST(TempoTagWriter, RefusesAFifoWithoutWaitingForIt) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.mp3")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    // Opens the FIFO's other end a few seconds on, so that a writer that waits on it is released.
    std::atomic<bool> done{false};
    std::thread releaser([&] {
        for (int waited = 0; waited < 3000 && !done.load(); waited += 50)
            QThread::msleep(50);
        while (!done.load()) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            QThread::msleep(50);
        }
    });
    QElapsedTimer timer;
    timer.start();
    QString error;
    EXPECT_FALSE(TempoTagWriter::write(QFile::decodeName(fifo), 120, &error));
    EXPECT_LT(timer.elapsed(), 2000);
    done.store(true);
    releaser.join();
    EXPECT_EQ(error, QStringLiteral("not a regular file"));
}

TEST(TempoTagWriter, NearlyFullDiskRefusesAndLeavesTheFileAsItWas) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const char *names[] = {"a.mp3", "b.m4a", "c.flac", "d.opus"};
    const QStringList options[] = {{"-id3v2_version", "3"}, {"-c:a", "aac"}, {}, {"-c:a", "libopus"}};
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        const QString fixture = makePageFixture(QDir(work.path()), QString::fromLatin1(names[i]), options[i]);
        ASSERT_FALSE(fixture.isEmpty()) << "no page-sized fixture";
        const QByteArray original = bytes(fixture);
        // The copy really grows: written on a roomy disk it needs more pages than the original.
        const QString spare = work.filePath(QStringLiteral("spare-") + QString::fromLatin1(names[i]));
        ASSERT_TRUE(putBytes(QFile::encodeName(spare), original));
        QString error;
        ASSERT_TRUE(TempoTagWriter::write(spare, 123, &error)) << error.toStdString();
        ASSERT_GT(QFileInfo(spare).size(), qint64(original.size()));

        const QString mountPoint = work.filePath(QStringLiteral("disk-%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        const QByteArray size = "size=" + QByteArray::number(2 * original.size());
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, size.constData()), 0)
            << strerror(errno);
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{QFile::encodeName(mountPoint)};
        const QString path = mountPoint + QStringLiteral("/") + QString::fromLatin1(names[i]);
        ASSERT_TRUE(putBytes(QFile::encodeName(path), original));
        struct statvfs vfs {};
        ASSERT_EQ(::statvfs(QFile::encodeName(mountPoint).constData(), &vfs), 0);
        EXPECT_EQ(qint64(vfs.f_bavail) * qint64(vfs.f_bsize), qint64(original.size()));

        EXPECT_FALSE(TempoTagWriter::write(path, 124, &error));
        EXPECT_TRUE(error.contains(QLatin1String("No space left"))) << error.toStdString();
        EXPECT_EQ(bytes(path), original);
        EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromLatin1(names[i])});
    }
}

// A FLAC file whose comment block declares a length too short for its fields. TagLib reads
// the fields that fit and would write the tag back without the others.
TEST(TempoTagWriter, RefusesAFileWhoseTagsTagLibWouldLose) {
    QTemporaryDir dir;
    const QString path = makeFixture(QDir(dir.path()), QStringLiteral("short.flac"), {"-metadata", "album=Record"});
    QByteArray d = withoutFlacPadding(bytes(path));
    const QList<FlacBlock> blocks = flacBlocks(d);
    ASSERT_EQ(blocks.last().type, 4) << "the comment block comes last";
    const FlacBlock comment = blocks.last();
    QByteArray body = d.mid(comment.at + 4, comment.length);
    const QByteArray audio = d.mid(comment.at + 4 + comment.length);
    // One more field whose value holds what reads as a last, 16-byte padding block header,
    // and a declared length that ends right before it.
    const quint32 vendor = qFromLittleEndian<quint32>(body.constData());
    const quint32 count = qFromLittleEndian<quint32>(body.constData() + 4 + vendor);
    qToLittleEndian<quint32>(count + 1, body.data() + 4 + vendor);
    const QByteArray value = QByteArray("\x81\x00\x00\x10", 4) + QByteArray(16, '\0');
    const QByteArray field = "COMMENT=" + value;
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(quint32(field.size()), length.data());
    body += length + field;
    const quint32 declared = quint32(body.size() - value.size());
    const QByteArray header = QByteArray(1, '\x04') + QByteArray(1, char(declared >> 16)) +
                              QByteArray(1, char(declared >> 8)) + QByteArray(1, char(declared));
    d = d.left(comment.at) + header + body + audio;
    ASSERT_TRUE(putBytes(QFile::encodeName(path), d));

    QString error;
    EXPECT_FALSE(TempoTagWriter::write(path, 120, &error));
    EXPECT_TRUE(error.contains(QLatin1String("would lose"))) << error.toStdString();
    EXPECT_EQ(bytes(path), d);
}

// An MP3 with an ID3v2.2 tag: it stays 2.2, its frames as they were, and gains "TBP".
QByteArray id3v22(const QList<QPair<QByteArray, QByteArray>> &frames) {
    QByteArray body;
    for (const auto &[id, text] : frames) {
        const QByteArray data = QByteArray(1, '\0') + text;
        body += id + QByteArray(1, char(data.size() >> 16)) + QByteArray(1, char(data.size() >> 8)) +
                QByteArray(1, char(data.size())) + data;
    }
    QByteArray head("ID3\x02\x00\x00", 6);
    const quint32 n = quint32(body.size());
    head += char(n >> 21 & 0x7f);
    head += char(n >> 14 & 0x7f);
    head += char(n >> 7 & 0x7f);
    head += char(n & 0x7f);
    return head + body;
}

TEST(TempoTagWriter, KeepsAnId3v22TagAsItIs) {
    QTemporaryDir dir;
    const QString plain = makeFixture(QDir(dir.path()), QStringLiteral("plain.mp3"), {"-id3v2_version", "0", "-write_xing", "0"});
    const QByteArray audio = bytes(plain);
    const QString path = dir.filePath(QStringLiteral("old.mp3"));
    const QByteArray tag = id3v22({{"TT2", "Song"}, {"TYE", "2001"}, {"TDA", "0403"}, {"TIM", "2215"}});
    ASSERT_TRUE(putBytes(QFile::encodeName(path), tag + audio));
    QString error;
    ASSERT_TRUE(TempoTagWriter::write(path, 131, &error)) << error.toStdString();
    const QByteArray d = bytes(path);
    ASSERT_TRUE(d.startsWith("ID3\x02"));
    // The old frames, byte for byte, then the tempo, then padding; the audio after the tag.
    const QByteArray tempo = QByteArray("TBP\x00\x00\x04\x00" "131", 10);
    EXPECT_EQ(d.mid(10, tag.size() - 10 + tempo.size()), tag.mid(10) + tempo);
    EXPECT_TRUE(d.endsWith(audio));
    ASSERT_TRUE(TempoTagWriter::write(path, 95, &error)) << error.toStdString();
    EXPECT_EQ(bytes(path).mid(10, tag.size() - 10 + tempo.size()), tag.mid(10) + QByteArray("TBP\x00\x00\x03\x00" "95\x00", 10));
}

// Runs `body` with the effective user and group of `user` (the test's own when not root).
struct AsUser {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    bool switched = false;
    explicit AsUser(const char *user) {
        if (::geteuid() != 0)
            return;
        if (!::getpwnam(user))
            QProcess::execute(QStringLiteral("useradd"), {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                                                          QString::fromLatin1(user)});
        if (const passwd *pw = ::getpwnam(user)) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
    }
    void enter() { switched = ::getuid() == 0 && ::setegid(gid) == 0 && ::seteuid(uid) == 0; }
    void leave() {
        if (switched) {
            (void)!::seteuid(0);
            (void)!::setegid(0);
            switched = false;
        }
    }
    ~AsUser() { leave(); }
};

TEST(TempoTagWriter, RefusesAFileTheUserMayNotWrite) {
    AsUser user("srk-pw-test");
    if (::geteuid() == 0) {
        ASSERT_NE(user.uid, 0u) << "cannot create the test user srk-pw-test";
    }
    QTemporaryDir dir;
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), user.uid, user.gid), 0);
    struct Case {
        const char *name;
        mode_t mode;
        bool userOwns;
        const char *refusal;  // a part of the reason, or nullptr when it writes
        bool acl = false;     // an ACL entry lets the user write it
    };
    const Case cases[] = {
        {"mine.flac", 0644, true, nullptr},
        {"protected.flac", 0444, true, "write-protected"},
        {"someone-elses.flac", 0644, false, "write-protected"},  // only its owner may write it
        // Everyone may write it, but the copy that replaces it could not keep its owner.
        {"shared.flac", 0666, false, "another user"},
        // The kernel lets the user write it (the mode bits alone would not), and so the
        // reason is the owner, not a permission.
        {"acl.flac", 0644, false, "another user", true},
    };
    const bool root = ::geteuid() == 0;
    for (const Case &k : cases) {
        if (!root && !k.userOwns)
            continue;  // a file of another user can be made only by root
        SCOPED_TRACE(k.name);
        const QString path = makeFixture(QDir(dir.path()), QString::fromLatin1(k.name), {});
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chown(name.constData(), k.userOwns ? user.uid : 0, k.userOwns ? user.gid : 0), 0);
        ASSERT_EQ(::chmod(name.constData(), k.mode), 0);
        if (k.acl) {
            ASSERT_EQ(QProcess::execute(QStringLiteral("setfacl"), {"-m", "u:srk-pw-test:rw", path}), 0);
        }
        const QByteArray before = bytes(path);
        QString error;
        user.enter();
        const bool wrote = TempoTagWriter::write(path, 99, &error);
        user.leave();
        EXPECT_EQ(wrote, !k.refusal) << error.toStdString();
        if (!k.refusal) {
            EXPECT_EQ(tag(path, QStringLiteral("BPM")), QStringLiteral("99"));
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(k.refusal))) << error.toStdString();
            EXPECT_EQ(bytes(path), before);
        }
    }
}

// Files that TagLib writes but whose name misleads: Opus and FLAC in an Ogg file named
// ".ogg", a file name in Latin-1 (not UTF-8), a name near the length limit.
TEST(TempoTagWriter, WritesFilesWhatEverTheirName) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    struct Case {
        const char *made;
        QStringList options;
        QByteArray finalName;  // bytes, as the file system keeps them
    };
    const Case cases[] = {
        {"opus.ogg", {"-c:a", "libopus"}, "opus.ogg"},
        {"flac.ogg", {"-c:a", "flac"}, "flac.ogg"},
        {"vorbis.oga", {"-c:a", "libvorbis"}, "vorbis.oga"},
        {"latin.mp3", {}, "\xe9t\xe9 \xe0 Z\xfcrich.mp3"},
        {"long.mp3", {}, QByteArray(236, 'n') + ".mp3"},
        {"nameless", {"-f", "mp3"}, "nameless"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.made);
        const QString made = makeFixture(d, QString::fromLatin1(k.made), k.options);
        const QString sum = audioChecksum(made);
        ASSERT_TRUE(sum.startsWith(QLatin1String("MD5="))) << sum.toStdString();
        const QByteArray path = QFile::encodeName(dir.path()) + "/" + k.finalName;
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), path.constData()), 0);
        QString error;
        ASSERT_TRUE(TempoTagWriter::write(path, 107, &error)) << error.toStdString();
        ASSERT_EQ(::rename(path.constData(), QFile::encodeName(made).constData()), 0);
        EXPECT_EQ(tag(made, QString::fromLatin1(k.made[0] == 'l' || k.made[0] == 'n' ? "TBPM" : "BPM")), QStringLiteral("107"));
        EXPECT_EQ(tag(made, QStringLiteral("title")), QStringLiteral("Song"));
        EXPECT_EQ(audioChecksum(made), sum);
    }
    EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden).size(), int(std::size(cases)));
}

// The file's blocks as an independent reader prints them (tapper/tests/tag_blocks.py, with
// mutagen): one line each, the tempo line apart.
QStringList blocksOf(const QString &path, QString *tempo = nullptr) {
    const QString script = QString::fromLocal8Bit(qgetenv("SRK_SOURCE_DIR")) + QStringLiteral("/tapper/tests/tag_blocks.py");
    QStringList lines = run(QStringLiteral("/usr/bin/python3"), {script, path}).split(QLatin1Char('\n'));
    QStringList kept;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("tempo ")) || line.startsWith(QLatin1String("mutagen-tempo "))) {
            if (tempo && line.startsWith(QLatin1String("mutagen-tempo ")))
                *tempo = line.mid(14);
            continue;
        }
        kept << line;
    }
    return kept;
}

// Runs mutagen on `path` with a few lines of Python (`f` is the open file).
QString mutagen(const QString &path, const QString &code) {
    return run(QStringLiteral("/usr/bin/python3"),
               {"-c", "import sys, mutagen, mutagen.id3, mutagen.wave, mutagen.aiff\nf = mutagen.File(sys.argv[1])\n" + code, path});
}

// WAV and AIFF: the tempo goes into the ID3 chunk the file has, in its version; a file with
// an INFO list only gets an ID3 chunk beside it. TTA keeps its ID3v2.3 tag as 2.3 too. Every other chunk and frame stays byte for
// byte (compared by an independent parser), and mutagen reads the tempo.
TEST(TempoTagWriter, WavAndAiffKeepEveryChunkAndFrame) {
    struct Case {
        const char *name;
        QStringList ffmpeg;  // the fixture, made with its INFO list or none
        const char *id3;     // Python adding an ID3 tag with mutagen, or nullptr
        const char *version; // the ID3 version expected after Store
    };
    const QStringList info{"-metadata", "album=Record", "-metadata", "genre=Dub", "-metadata", "track=3/9",
                           "-metadata", "date=2003-01-30 03:28:45 UTC", "-metadata", "artist=piman, jzig"};
    const Case cases[] = {
        {"info-and-id3.wav", info,
         "f.add_tags(); f.tags.add(mutagen.id3.TIT2(encoding=3, text='Song'));"
         "f.tags.add(mutagen.id3.COMM(encoding=3, lang='eng', desc='', text='hi')); f.save(v2_version=3)",
         "3"},
        {"info-only.wav", info, nullptr, "4"},
        {"id3v24.wav", {}, "f.add_tags(); f.tags.add(mutagen.id3.TIT2(encoding=3, text='Song')); f.save()", "4"},
        {"id3v23.aiff", {}, "f.add_tags(); f.tags.add(mutagen.id3.TPE1(encoding=1, text='\u00c9l\u00e9')); f.save(v2_version=3)", "3"},
        {"id3v23.tta", {}, "f.add_tags(); f.tags.add(mutagen.id3.TIT2(encoding=1, text='Song')); f.save(v2_version=3)", "3"},
    };
    QTemporaryDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = makeFixture(QDir(dir.path()), QString::fromLatin1(k.name), k.ffmpeg);
        if (k.id3) {
            ASSERT_EQ(mutagen(path, QString::fromUtf8(k.id3) + QStringLiteral("\nprint('ok')")), QStringLiteral("ok"));
        }
        const QStringList before = blocksOf(path);
        ASSERT_GT(before.size(), 3) << before.join(QLatin1Char('\n')).toStdString();
        QString error;
        ASSERT_TRUE(TempoTagWriter::write(path, 82, &error)) << error.toStdString();
        QString tempo;
        const QStringList after = blocksOf(path, &tempo);
        EXPECT_EQ(tempo, QStringLiteral("82"));
        QStringList lost, added;
        for (const QString &line : before)
            if (!after.contains(line))
                lost << line;
        for (const QString &line : after)
            if (!before.contains(line))
                added << line;
        EXPECT_TRUE(lost.isEmpty()) << lost.join(QLatin1Char('\n')).toStdString();
        if (k.id3) {
            EXPECT_TRUE(added.isEmpty()) << added.join(QLatin1Char('\n')).toStdString();
        } else {
            // Only the new ID3 chunk: its version line and the fields taken from the INFO list.
            for (const QString &line : added)
                EXPECT_TRUE(line.startsWith(QLatin1String("chunk-")) || line.startsWith(QLatin1String("tag ")))
                    << line.toStdString();
        }
        EXPECT_EQ(mutagen(path, "print(f.tags.version[1])"), QString::fromLatin1(k.version));
        EXPECT_EQ(mutagen(path, "print(f.tags['TBPM'].text[0])"), QStringLiteral("82"));
        // A second Store fits in the tag as it is now: only the tempo frame changes.
        ASSERT_TRUE(TempoTagWriter::write(path, 140, &error)) << error.toStdString();
        EXPECT_EQ(blocksOf(path, &tempo), after);
        EXPECT_EQ(tempo, QStringLiteral("140"));
    }
}

// Another program acts on the file while Store has its copy ready: the copy is dropped, what
// the other program did stands, and nothing is left beside the file. A folder moved with the
// file in it leaves the file as it was: it gets its tempo where it now is.
TEST(TempoTagWriter, AFileChangedMeanwhileIsLeftAsItIsNow) {
    struct Case {
        const char *name;
        std::function<void(const QString &file, const QString &folder)> meanwhile;
        bool named;  // copies named from the start (file systems without unnamed files)
    };
    auto rewrite = [](const QString &file, const QByteArray &data) {
        QFile f(file);
        return f.open(QIODevice::ReadWrite) && f.seek(f.size() - qint64(data.size())) && f.write(data) == data.size();
    };
    const Case cases[] = {
        {"replaced", [](const QString &file, const QString &folder) {
             const QString other = folder + QStringLiteral("/other.tmp");
             QFile::copy(file, other);
             putBytes(QFile::encodeName(other), bytes(other) + "new version");
             ::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData());
         }, false},
        {"edited in place", [&](const QString &file, const QString &) { rewrite(file, "EDIT"); }, false},
        {"edited, same size and time", [&](const QString &file, const QString &) {
             struct stat st {};
             ::stat(QFile::encodeName(file).constData(), &st);
             rewrite(file, "EDIT");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0);  // only the change time tells
         }, false},
        {"deleted", [](const QString &file, const QString &) { QFile::remove(file); }, false},
        {"renamed", [](const QString &file, const QString &folder) { QFile::rename(file, folder + QStringLiteral("/moved.mp3")); }, false},
        {"renamed, named copies", [](const QString &file, const QString &folder) { QFile::rename(file, folder + QStringLiteral("/moved.mp3")); }, true},
    };
    QTemporaryDir top;
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString folder = top.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = makeFixture(QDir(folder), QStringLiteral("song.mp3"), {"-id3v2_version", "3"});
        QByteArray meanwhileBytes;
        TempoTagWriter::setNamedCopies(k.named);
        TempoTagWriter::setBeforeReplace([&] {
            k.meanwhile(path, folder);
            meanwhileBytes = bytes(path);
        });
        QString error;
        const bool wrote = TempoTagWriter::write(path, 77, &error);
        TempoTagWriter::setBeforeReplace({});
        TempoTagWriter::setNamedCopies(false);
        EXPECT_FALSE(wrote);
        EXPECT_TRUE(error.contains(QLatin1String("changed meanwhile"))) << error.toStdString();
        EXPECT_EQ(bytes(path), meanwhileBytes);
        EXPECT_EQ(QFileInfo::exists(path), !meanwhileBytes.isEmpty());
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".pw-*")}, QDir::Files | QDir::Hidden).isEmpty());
    }
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "folder renamed, named copies" : "folder renamed");
        const QString folder = top.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = makeFixture(QDir(folder), QStringLiteral("song.mp3"), {"-id3v2_version", "3"});
        const QString moved = folder + QStringLiteral("-moved");
        TempoTagWriter::setNamedCopies(named);
        TempoTagWriter::setBeforeReplace([&] { QDir().rename(folder, moved); });
        QString error;
        EXPECT_TRUE(TempoTagWriter::write(path, 78, &error)) << error.toStdString();
        TempoTagWriter::setBeforeReplace({});
        TempoTagWriter::setNamedCopies(false);
        EXPECT_EQ(tag(moved + QStringLiteral("/song.mp3"), QStringLiteral("TBPM")), QStringLiteral("78"));
        EXPECT_EQ(QDir(moved).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.mp3")});
    }
}

// Where copies get a hidden name, one left by a killed Store (nobody holds it) is removed by
// the next Store in the folder; one that a running Store holds is not.
TEST(TempoTagWriter, RemovesHiddenCopiesNoStoreHolds) {
    QTemporaryDir dir;
    const QString path = makeFixture(QDir(dir.path()), QStringLiteral("song.flac"), {});
    const QString stale = dir.filePath(QStringLiteral(".pw-Ab12Cd")), held = dir.filePath(QStringLiteral(".pw-Xy34Zw"));
    const QString lookalike = dir.filePath(QStringLiteral(".pw-notes.txt"));
    for (const QString &p : {stale, held, lookalike})
        ASSERT_TRUE(putBytes(QFile::encodeName(p), "partial copy"));
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    for (const bool named : {true, false}) {
        TempoTagWriter::setNamedCopies(named);
        QString error;
        EXPECT_TRUE(TempoTagWriter::write(path, 88, &error)) << error.toStdString();
        TempoTagWriter::setNamedCopies(false);
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo::exists(held));
        EXPECT_TRUE(QFileInfo::exists(lookalike));
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".pw-*")}, QDir::Files | QDir::Hidden).size(), 2);
    }
    ::close(holder);
}

// Files that TagLib would write with a tag lost, or that a writer cannot change without
// loss: refused, with the reason, and left byte for byte.
TEST(TempoTagWriter, RefusesWhatItCannotWriteWithoutLoss) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    auto le32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    auto be32 = [](quint32 v) { QByteArray b(4, '\0'); qToBigEndian(v, b.data()); return b; };
    // A WAV (or AIFF) with `extra` chunks appended and its form size made to fit.
    auto withChunks = [&](const QString &made, const QList<QByteArray> &extra, bool little) {
        QByteArray data = bytes(made);
        for (QByteArray c : extra) {
            if (c.size() & 1)
                c += '\0';
            data += c;
        }
        data.replace(4, 4, little ? le32(quint32(data.size() - 8)) : be32(quint32(data.size() - 8)));
        return data;
    };
    const QByteArray id3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x0f", 10) + QByteArray("TIT2\x00\x00\x00\x05\x00\x00\x00Song", 15);
    const QByteArray info = "LIST" + le32(18) + "INFOINAM" + le32(5) + QByteArray("Song\0\0", 6);
    const QString wav = makeFixture(d, QStringLiteral("base.wav"), {});
    const QString aiff = makeFixture(d, QStringLiteral("base.aiff"), {});
    const QString flac = makeFixture(d, QStringLiteral("base.flac"), {});
    const QString mp3 = makeFixture(d, QStringLiteral("base.mp3"), {"-id3v2_version", "3"});
    const QString ogg = d.filePath(QStringLiteral("two-streams.ogg"));
    run(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "sine=d=0.3", "-f", "lavfi", "-i", "sine=f=880:d=0.3",
                                   "-map", "0", "-map", "1", "-c:a", "libvorbis", ogg});
    // FLAC: the comment block twice.
    QByteArray twoComments;
    {
        const QByteArray f = withoutFlacPadding(bytes(flac));
        const QList<FlacBlock> blocks = flacBlocks(f);
        for (const FlacBlock &b : blocks)
            if (b.type == 4) {
                QByteArray again = f.mid(b.at, 4 + b.length);
                again[0] = char(4);  // not last
                twoComments = f.left(blocks[1].at) + again + f.mid(blocks[1].at);
            }
    }
    // WAV streamed: the sizes a writer leaves when it cannot seek back.
    QByteArray streamed = bytes(wav);
    streamed.replace(4, 4, QByteArray(4, '\xff'));
    const qsizetype data = streamed.indexOf("data");
    QByteArray streamedData = streamed;
    streamedData.replace(data + 4, 4, QByteArray(4, '\xff'));
    QByteArray zeroData = bytes(wav);
    zeroData.replace(zeroData.indexOf("data") + 4, 4, le32(0));
    const QByteArray monkey = id3 + "MAC " + QByteArray(400, '\x01');
    struct Case {
        const char *name;
        QByteArray data;  // empty: `ogg` as made
        const char *reason;
    };
    const Case cases[] = {
        {"two-comments.flac", twoComments, "two tags of one kind"},
        {"two-id3.wav", withChunks(wav, {"id3 " + le32(25) + id3, "id3 " + le32(25) + id3}, true), "two tags of one kind"},
        {"two-info.wav", withChunks(wav, {info, info}, true), "two tags of one kind"},
        {"two-id3.aiff", withChunks(aiff, {"ID3 " + be32(25) + id3, "ID3 " + be32(25) + id3}, false), "two tags of one kind"},
        {"two-id3v2.mp3", id3 + bytes(mp3), "two tags of one kind"},
        {"two-streams.ogg", {}, "more than one stream"},
        {"id3-before.ape", monkey, "ID3v2 tag before the audio"},
        {"streamed.wav", streamed, "sizes do not add up"},
        {"streamed-data.wav", streamedData, "sizes do not add up"},
        {"zero-data.wav", zeroData, "sizes do not add up"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = d.filePath(QString::fromLatin1(k.name));
        if (!k.data.isEmpty()) {
            ASSERT_TRUE(putBytes(QFile::encodeName(path), k.data));
        }
        const QByteArray before = bytes(path);
        ASSERT_FALSE(before.isEmpty());
        QString error;
        EXPECT_FALSE(TempoTagWriter::write(path, 120, &error));
        EXPECT_TRUE(error.contains(QLatin1String(k.reason))) << error.toStdString();
        EXPECT_EQ(bytes(path), before);
    }
    EXPECT_TRUE(d.entryList({QStringLiteral(".pw-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Sound files that have no tag for a tempo, or whose tags Store does not write, say so.
TEST(TempoTagWriter, NamesFilesWithoutATagForTheTempo) {
    struct Case {
        const char *name;
        QStringList options;
        const char *reason;
    };
    const Case cases[] = {
        {"a.ac3", {"-c:a", "ac3"}, "AC-3 files have no tag that can hold a tempo"},
        {"a.aac", {"-c:a", "aac", "-f", "adts"}, "AAC (ADTS) files have no tag that can hold a tempo"},
        {"a.mka", {"-c:a", "flac"}, "Store does not write tags into Matroska files"},
        {"a.wv", {"-c:a", "wavpack"}, "Store does not write tags into WavPack files"},
    };
    QTemporaryDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = makeFixture(QDir(dir.path()), QString::fromLatin1(k.name), k.options);
        QString error;
        EXPECT_FALSE(TempoTagWriter::write(path, 120, &error));
        EXPECT_EQ(error, QString::fromLatin1(k.reason));
    }
}

// A file with a second name would be parted from it; a copy that cannot keep the file's
// group is not put in its place.
TEST(TempoTagWriter, KeepsHardLinksAndTheGroupOrRefuses) {
    QTemporaryDir dir;
    const QString path = makeFixture(QDir(dir.path()), QStringLiteral("song.mp3"), {});
    const QString other = dir.filePath(QStringLiteral("other-name.mp3"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray before = bytes(path);
    QString error;
    EXPECT_FALSE(TempoTagWriter::write(path, 120, &error));
    EXPECT_TRUE(error.contains(QLatin1String("other names"))) << error.toStdString();
    EXPECT_EQ(bytes(path), before);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);

    if (::geteuid() != 0)
        return;  // a file of a group the user is not in can be made only by root
    AsUser user("srk-pw-test");
    ASSERT_NE(user.uid, 0u);
    if (!::getgrnam("srk-pw-band"))
        QProcess::execute(QStringLiteral("groupadd"), {"--system", "srk-pw-band"});
    const group *band = ::getgrnam("srk-pw-band");
    ASSERT_TRUE(band);
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), user.uid, user.gid), 0);
    const QString mine = makeFixture(QDir(dir.path()), QStringLiteral("band.mp3"), {});
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), user.uid, band->gr_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0664), 0);
    const QByteArray mineBefore = bytes(mine);
    ASSERT_EQ(::setgroups(0, nullptr), 0);  // the user is in no other group
    user.enter();
    const bool wrote = TempoTagWriter::write(mine, 120, &error);
    user.leave();
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(error.contains(QLatin1String("group"))) << error.toStdString();
    EXPECT_EQ(bytes(mine), mineBefore);
    ASSERT_EQ(::stat(QFile::encodeName(mine).constData(), &st), 0);
    EXPECT_EQ(st.st_gid, band->gr_gid);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".pw-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A FLAC file without a comment block gets one: the padding gives the room when there is
// one after STREAMINFO (the file keeps its size), and when STREAMINFO was the last block the
// new block takes over the last-block flag.
TEST(TempoTagWriter, AddsACommentBlockToAFlacFileWithout) {
    QTemporaryDir dir;
    const QString made = makeFixture(QDir(dir.path()), QStringLiteral("made.flac"), {});
    const QByteArray original = bytes(made);
    const QList<FlacBlock> blocks = flacBlocks(original);
    const FlacBlock &last = blocks.last();
    const QByteArray audio = original.mid(last.at + 4 + last.length);
    const QByteArray streamInfo = original.mid(blocks[0].at, 4 + blocks[0].length);
    auto flac = [&](const QList<QByteArray> &more) {
        QByteArray d = "fLaC" + streamInfo;
        d[4] = char(more.isEmpty() ? 0x80 : 0x00);
        for (int i = 0; i < more.size(); ++i) {
            QByteArray b = more[i];
            b[0] = char((quint8(b[0]) & 0x7f) | (i + 1 == more.size() ? 0x80 : 0));
            d += b;
        }
        return d + audio;
    };
    const QByteArray padding = QByteArray("\x01\x00\x04\x00", 4) + QByteArray(1024, '\0');
    struct Case {
        const char *name;
        QByteArray data;
        bool sameSize;
    };
    const Case cases[] = {
        {"padding.flac", flac({padding}), true},
        {"streaminfo-only.flac", flac({}), false},
    };
    const QString sum = audioChecksum(made);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = dir.filePath(QString::fromLatin1(k.name));
        ASSERT_TRUE(putBytes(QFile::encodeName(path), k.data));
        QString error;
        ASSERT_TRUE(TempoTagWriter::write(path, 133, &error)) << error.toStdString();
        const QByteArray d = bytes(path);
        EXPECT_EQ(d.size() == k.data.size(), k.sameSize);
        EXPECT_TRUE(d.endsWith(audio));
        EXPECT_EQ(tag(path, QStringLiteral("BPM")), QStringLiteral("133"));
        EXPECT_EQ(audioChecksum(path), sum);
        const QList<FlacBlock> now = flacBlocks(d);
        EXPECT_EQ(std::count_if(now.begin(), now.end(), [](const FlacBlock &b) { return b.type == 4; }), 1);
        EXPECT_EQ(now.last().at + 4 + now.last().length, d.size() - audio.size());
    }
}

// An MP3 without an ID3v2 tag whose audio starts after a few bytes of junk is still told by
// its frames, and gets a tag in front; bytes with a stray frame sync are not taken for one.
TEST(TempoTagWriter, FindsMpegAudioAfterJunkButNotInOtherBytes) {
    QTemporaryDir dir;
    const QString made = makeFixture(QDir(dir.path()), QStringLiteral("plain.mp3"), {"-id3v2_version", "0", "-write_xing", "0"});
    const QByteArray junked = QByteArray("\0\0junk\xff\x00", 8) + bytes(made);
    const QString path = dir.filePath(QStringLiteral("junk.mp3"));
    ASSERT_TRUE(putBytes(QFile::encodeName(path), junked));
    QString error;
    ASSERT_TRUE(TempoTagWriter::write(path, 101, &error)) << error.toStdString();
    const QByteArray d = bytes(path);
    EXPECT_TRUE(d.startsWith("ID3\x04"));
    EXPECT_TRUE(d.endsWith(junked));
    EXPECT_EQ(tag(path, QStringLiteral("TBPM")), QStringLiteral("101"));

    const QByteArray stray = QByteArray(300, 'a') + QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(300, 'b');
    const QString other = dir.filePath(QStringLiteral("stray.bin"));
    ASSERT_TRUE(putBytes(QFile::encodeName(other), stray));
    EXPECT_FALSE(TempoTagWriter::write(other, 101, &error));
    EXPECT_EQ(bytes(other), stray);
}

// A frame that would be lost is named by what it holds, whatever its kind.
TEST(TagLayout, NamesWhatWouldBeLost) {
    auto frame = [](const std::string &id, const std::string &body) {
        std::string f = id;
        for (int s = 24; s >= 0; s -= 8)
            f += char(body.size() >> s);
        return f + std::string(2, '\0') + body;
    };
    auto mp3 = [](const std::string &frames) {
        std::string tag = "ID3\x03";
        tag += std::string(2, '\0');
        for (int s = 21; s >= 0; s -= 7)
            tag += char(frames.size() >> s & 0x7f);
        return tag + frames + "\xff\xfb\x90\x64" + std::string(413, '\x55');
    };
    const std::string title = frame("TIT2", std::string("\0Song", 5));
    struct Case {
        std::string lost;
        const char *named;
    };
    const Case cases[] = {
        {frame("RVAD", std::string("\x03\x10\x00\x20\x00\x20", 6)), "volume adjustment (RVAD)"},
        {frame("RVA2", std::string("track\0\x01\x00\x10\x00", 10)), "volume adjustment (RVA2)"},
        {frame("XYZW", "?"), "XYZW"},
        {frame("TCOM", std::string("\0Someone", 8)), "composer (TCOM)"},
    };
    for (const Case &k : cases) {
        const std::string before = mp3(title + k.lost), after = mp3(title + frame("TBPM", std::string("\0" "99", 3)));
        auto layout = [](const std::string &d) {
            return TagLayout::read([&d](std::uint64_t at, char *out, std::size_t n) {
                if (at + n > d.size())
                    return false;
                std::memcpy(out, d.data() + at, n);
                return true;
            }, d.size());
        };
        const TagLayout::Layout a = layout(before), b = layout(after);
        ASSERT_EQ(a.kind, TagLayout::Kind::Mpeg);
        EXPECT_EQ(b.tempo, "99");
        const std::string named = TagLayout::difference(a, b, {}, [](const TagLayout::Range &, const TagLayout::Range &) { return true; });
        EXPECT_NE(named.find(k.named), std::string::npos) << named;
    }
}

TEST(TempoStore, ThePlayersUrlNamesTheFilesBytes) {
    const struct {
        const char *url;
        QByteArray path;
    } cases[] = {
        {"file:///music/%E9t%E9.mp3", "/music/\xe9t\xe9.mp3"},      // Latin-1 bytes stay bytes
        {"file:///music/%C3%A9t%C3%A9.mp3", "/music/\xc3\xa9t\xc3\xa9.mp3"},
        {"file:///a%20b/c%23d%25.flac", "/a b/c#d%.flac"},
        {"file://localhost/x.ogg", "/x.ogg"},
        {"file://elsewhere/x.ogg", ""},
        {"https://example.org/x.mp3", ""},
        {"not a url", ""},
    };
    for (const auto &k : cases)
        EXPECT_EQ(TempoStore::localPath(QString::fromLatin1(k.url)), k.path) << k.url;
}

}  // namespace
