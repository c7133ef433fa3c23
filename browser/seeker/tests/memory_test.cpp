#include "SeekerMemory.h"
#include "SeekerPlist.h"
#include "SeekerTestSupport.h"
#include "SeekerVocabulary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "HostileFiles.h"

#include <plist/plist.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

// A binary property list of `root`, which it frees.
QByteArray binaryOf(plist_t root) {
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    QByteArray out(bin, int(length));
    free(bin);
    plist_free(root);
    return out;
}

QByteArray binaryStringArray(const QStringList &strings) {
    plist_t root = plist_new_array();
    for (const QString &s : strings)
        plist_array_append_item(root, plist_new_string(s.toUtf8().constData()));
    return binaryOf(root);
}

TEST(SeekerMemory, RoundTripKeepsEveryPathInOrder) {
    QTemporaryDir tmp;
    SeekerMemory memory(tmp.path());
    EXPECT_EQ(memory.saveSeekerFilename(), tmp.path() + "/Saved Scan Long Term Memory");
    EXPECT_FALSE(memory.exists());
    EXPECT_FALSE(memory.read().has_value());
    const QStringList list = {"//Volumes/Disk/Loops/a.aif", "/r/B & <c>.wav", QString::fromUtf8("/r/\u00C9t\u00E9 \U0001F3B5.wav"),
                              "/r/b.aif"};
    ASSERT_TRUE(memory.write(list));
    EXPECT_TRUE(memory.exists());
    EXPECT_EQ(memory.read().value(), list);
    // An XML property list, so other tools can read it.
    QFile file(memory.saveSeekerFilename());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("<?xml")) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains("<string>//Volumes/Disk/Loops/a.aif</string>"));
    // Saving again replaces the whole list and leaves no temporary file behind.
    ASSERT_TRUE(memory.write({"/only.wav"}));
    EXPECT_EQ(memory.read().value(), QStringList({"/only.wav"}));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Saved Scan Long Term Memory"}));
}

TEST(SeekerMemory, EmptyOrUnreadableFiles) {
    QTemporaryDir tmp;
    SeekerMemory memory(tmp.path());
    ASSERT_TRUE(memory.write({}));
    EXPECT_EQ(memory.read().value(), QStringList());
    for (const QByteArray &bytes : {QByteArray(), QByteArray("garbage"), QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>"),
                                    QByteArray("bplist00\xff\xff\xff", 11)}) {
        writeBytes(memory.saveSeekerFilename(), bytes);
        EXPECT_FALSE(memory.read().has_value()) << bytes.toStdString();
    }
}

// A megabyte or more of nesting, which libplist would recurse through to the bottom.
QByteArray deeplyNestedXml(int levels, const char *tag = "array") {
    QByteArray open = QByteArray("<") + tag + ">", close = QByteArray("</") + tag + ">";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + open.repeated(levels) +
           close.repeated(levels) + "</plist>\n";
}

TEST(SeekerMemory, NestedListsAreRefusedBeforeTheyAreParsed) {
    plist_t inner = plist_new_array();
    plist_array_append_item(inner, plist_new_string("/a.wav"));
    plist_t outer = plist_new_array();
    plist_array_append_item(outer, plist_new_string("/b.wav"));
    plist_array_append_item(outer, inner);
    plist_t dictInArray = plist_new_array();
    plist_array_append_item(dictInArray, plist_new_dict());
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"200,000 nested arrays (1.4 MB)", deeplyNestedXml(200000)},
        {"200,000 nested dictionaries", deeplyNestedXml(200000, "dict")},
        {"an array in the array", deeplyNestedXml(2)},
        {"binary: an array in the array", binaryOf(outer)},
        {"binary: a dictionary in the array", binaryOf(dictInArray)},
    };
    QTemporaryDir tmp;
    SeekerMemory memory(tmp.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(memory.saveSeekerFilename(), c.bytes);
        EXPECT_FALSE(memory.read().has_value());
    }
    // What the program writes, and empty containers written as one tag, pass; so do tags
    // that only look like containers inside comments and text.
    const QByteArray flat = "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x\">"
                            "<plist version=\"1.0\"><array><!-- <array><array> --><string>/&lt;array&gt;.wav</string>"
                            "<dict/><array/><string><![CDATA[<array><array>]]></string></array></plist>";
    writeBytes(memory.saveSeekerFilename(), flat);
    EXPECT_EQ(memory.read().value(), QStringList({"/<array>.wav", "<array><array>"}));
}

TEST(SeekerMemory, OnlyRegularFilesOfAPlausibleSizeAreRead) {
    QTemporaryDir tmp;
    SeekerMemory memory(tmp.path());
    const QByteArray path = QFile::encodeName(memory.saveSeekerFilename());
    // A pipe: never opened for a blocking read.
    ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
    EXPECT_TRUE(srk::hostile::finishesWithin(10, [&] { return !memory.read().has_value(); }));
    ::unlink(path.constData());
    // 4.5 GB (sparse): refused by its size at once, without reading it.
    {
        QFile big(memory.saveSeekerFilename());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(4500) * 1000 * 1000));
    }
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(memory.read().has_value());
    EXPECT_LT(timer.elapsed(), 1000);
    ::unlink(path.constData());
    // A folder, and a device.
    QDir().mkdir(memory.saveSeekerFilename());
    EXPECT_FALSE(memory.read().has_value());
    EXPECT_FALSE(SeekerMemory::readMemoryFile("/dev/zero").has_value());
}

TEST(SeekerMemory, UnwritableFolderFailsAndKeepsTheOldFile) {
    QTemporaryDir tmp;
    SeekerMemory missingFolder(tmp.path() + "/no/such/folder");
    EXPECT_FALSE(missingFolder.write({"/a.wav"}));
    // A folder in place of the file cannot be replaced.
    SeekerMemory blocked(tmp.path());
    QDir().mkpath(blocked.saveSeekerFilename());
    EXPECT_FALSE(blocked.write({"/a.wav"}));
}

// An installed program keeps its memory in its data folder; an older memory beside the program
// is carried over once, with its date, and never over a newer one.
TEST(SeekerMemory, MemoryFolderCarriesAnOlderMemoryOverOnce) {
    const struct {
        const char *name;
        bool older, kept;
        QStringList expected;  // the list read from the data folder afterwards (empty: no file)
    } cases[] = {
        {"nothing anywhere", false, false, {}},
        {"only the older one", true, false, {"/old.wav"}},
        {"both: the data folder's stays", true, true, {"/kept.wav"}},
        {"only the data folder's", false, true, {"/kept.wav"}},
    };
    for (const auto &c : cases) {
        QTemporaryDir tmp;
        const QString program = tmp.path() + "/bin", data = tmp.path() + "/data";
        QDir().mkpath(program);
        QDir().mkpath(data);
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        if (c.older) {
            ASSERT_TRUE(SeekerMemory(program).write({"/old.wav"}));
            utimbuf times{old.toSecsSinceEpoch(), old.toSecsSinceEpoch()};
            ::utime(QFile::encodeName(SeekerMemory(program).saveSeekerFilename()).constData(), &times);
        }
        if (c.kept)
            ASSERT_TRUE(SeekerMemory(data).write({"/kept.wav"}));
        EXPECT_EQ(SeekerMemory::memoryFolder(program, data), data) << c.name;
        const SeekerMemory memory(data);
        EXPECT_EQ(memory.read().value_or(QStringList()), c.expected) << c.name;
        if (c.older && !c.kept) {
            EXPECT_EQ(memory.modificationDate(), SeekerMemory(program).modificationDate()) << c.name;
            EXPECT_TRUE(memory.write({"/new.wav"})) << "the copy can be replaced";
        }
        EXPECT_EQ(SeekerMemory(program).read().has_value(), c.older) << "the older one is left alone: " << c.name;
    }
    // A program whose files stay beside it uses its own folder; nothing moves.
    QTemporaryDir tmp;
    ASSERT_TRUE(SeekerMemory(tmp.path()).write({"/a.wav"}));
    EXPECT_EQ(SeekerMemory::memoryFolder(tmp.path(), tmp.path() + "/"), tmp.path() + "/");
    EXPECT_EQ(SeekerMemory(tmp.path()).read().value_or(QStringList()), QStringList{"/a.wav"});
}

TEST(SeekerMemory, ModificationDateFormat) {
    QTemporaryDir tmp;
    SeekerMemory memory(tmp.path());
    EXPECT_EQ(memory.modificationDate(), "");
    ASSERT_TRUE(memory.write({"/a.wav"}));
    const QDateTime when(QDate(2004, 5, 17), QTime(21, 3, 9), Qt::LocalTime);
    struct utimbuf times;
    times.actime = times.modtime = time_t(when.toSecsSinceEpoch());
    ASSERT_EQ(::utime(memory.saveSeekerFilename().toUtf8().constData(), &times), 0);
    EXPECT_EQ(memory.modificationDate(), "05-17-04 21:03:09");
}

TEST(SeekerPlist, ReadsBinaryListsAndSkipsNonStrings) {
    EXPECT_EQ(seekerReadStringArray(binaryStringArray({"kick", "snare", "808"})).value(),
              QStringList({"kick", "snare", "808"}));
    const QByteArray mixed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
                             "<string>a</string><integer>3</integer><string>b</string></array></plist>";
    EXPECT_EQ(seekerReadStringArray(mixed).value(), QStringList({"a", "b"}));
}

TEST(SeekerVocabulary, LoadsOnceInFileOrderAndRetriesAfterAFailure) {
    QTemporaryDir tmp;
    SeekerVocabulary vocabulary(tmp.path());
    EXPECT_EQ(vocabulary.getSeekerVocabulary(), nullptr);
    EXPECT_EQ(vocabulary.numberOfItemsInComboBox(), 0);
    const QString file = tmp.path() + "/Soundrake vocabulary.xml";
    writeBytes(file, "not a property list");
    EXPECT_EQ(vocabulary.getSeekerVocabulary(), nullptr);
    writeBytes(file, seekerXmlStringArray({"Kick", "Snare", "Hi Hat"}));
    ASSERT_NE(vocabulary.getSeekerVocabulary(), nullptr);
    EXPECT_EQ(*vocabulary.getSeekerVocabulary(), QStringList({"Kick", "Snare", "Hi Hat"}));
    EXPECT_EQ(vocabulary.numberOfItemsInComboBox(), 3);
    EXPECT_EQ(vocabulary.comboBoxObjectValueForItemAtIndex(2), "Hi Hat");
    EXPECT_EQ(vocabulary.comboBoxObjectValueForItemAtIndex(3), "");
    // Loaded once: later changes to the file do not show.
    writeBytes(file, binaryStringArray({"Other"}));
    EXPECT_EQ(vocabulary.numberOfItemsInComboBox(), 3);
    SeekerVocabulary binary(tmp.path());
    EXPECT_EQ(*binary.getSeekerVocabulary(), QStringList({"Other"}));
}

TEST(SeekerVocabulary, ShippedWordListIsAUsefulArrayOfWords) {
    SeekerVocabulary vocabulary(QStringLiteral(SRK_SEEKER_RESOURCES));
    const QStringList *words = vocabulary.getSeekerVocabulary();
    ASSERT_NE(words, nullptr);
    EXPECT_GE(words->size(), 200);
    for (const char *word : {"kick", "snare", "hi hat", "pad", "dubstep", "dark", "staccato"})
        EXPECT_TRUE(words->contains(word, Qt::CaseInsensitive)) << word;
    // No empty entries, no duplicates.
    QStringList folded;
    for (const QString &w : *words) {
        EXPECT_FALSE(w.trimmed().isEmpty());
        folded << w.toCaseFolded();
    }
    folded.removeDuplicates();
    EXPECT_EQ(folded.size(), words->size());
}

}  // namespace
