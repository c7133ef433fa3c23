// Read me and licence files: the format is recognised, an RTFD folder or missing file is
// unreadable, and Save writes the text back in the format it was read.
#include "LoadedText.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The QFile closes when the function returns, so the bytes are on disk before the caller reads
// them.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}
// An unreadable file gives empty bytes, which then fail the comparison.
QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(LoadedText, FormatsAndSaveRoundTrip) {
    QTemporaryDir dir;
    // The two files without a suffix are recognised by content alone, one of them with white space
    // before the RTF marker.
    struct Case {
        const char *name;
        QByteArray bytes;
        LoadedText::Format format;
        const char *suffix;
    } cases[] = {
        {"ReadMe.rtf", "{\\rtf1 Hello}", LoadedText::Format::Rtf, "rtf"},
        {"ReadMe", "  \n{\\rtf1 no suffix}", LoadedText::Format::Rtf, "rtf"},
        {"License.html", "<p>Terms</p>", LoadedText::Format::Html, "html"},
        {"License", "<!DOCTYPE html><html><body>x</body></html>", LoadedText::Format::Html, "html"},
        {"ReadMe.txt", "Plain \xc3\xa9 text\n", LoadedText::Format::Plain, "txt"},
    };
    for (const auto &c : cases) {
        const LoadedText t = LoadedText::fromFile(write(dir, c.name, c.bytes));
        EXPECT_EQ(t.format(), c.format) << c.name;
        EXPECT_EQ(t.suffix(), c.suffix) << c.name;
        const QString out = dir.filePath(QString("saved-%1.%2").arg(c.name, c.suffix));
        QString error;
        ASSERT_TRUE(t.saveTo(out, &error)) << error.toStdString();
        // Equal bytes show that saveTo writes what was read, not the converted HTML.
        EXPECT_EQ(read(out), c.bytes) << c.name;
    }
    // The bytes \xc3\xa9 decode from UTF-8 to é.
    EXPECT_EQ(LoadedText::fromFile(dir.filePath("ReadMe.txt")).content(), QString::fromUtf8("Plain é text\n"));
}

TEST(LoadedText, FolderMissingFileAndFailedSave) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("ReadMe.rtfd");
    write(dir, "ReadMe.rtfd/TXT.rtf", "{\\rtf1 inside}");
    // The RTF inside does not help: fromFile needs a regular file, and this path is a folder.
    const LoadedText rtfd = LoadedText::fromFile(dir.filePath("ReadMe.rtfd"));
    EXPECT_FALSE(rtfd.isReadable());
    EXPECT_TRUE(rtfd.content().isEmpty());
    EXPECT_FALSE(LoadedText::fromFile(dir.filePath("missing.rtf")).isReadable());

    QString error;
    EXPECT_FALSE(rtfd.saveTo(dir.filePath("out.rtf"), &error));
    // An unreadable text is refused before any file is created.
    EXPECT_FALSE(QFile::exists(dir.filePath("out.rtf")));

    // A save into a folder that does not exist fails with a reason and leaves nothing behind.
    const LoadedText ok = LoadedText::fromBytes("text", "x.txt");
    // saveTo creates no folders, so QSaveFile cannot open under a missing one and reports why.
    EXPECT_FALSE(ok.saveTo(dir.filePath("no/such/folder/x.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
}
