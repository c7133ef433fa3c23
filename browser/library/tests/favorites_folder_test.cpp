#include "Defaults.h"
#include "LibraryFiles.h"
#include "DefaultsKeys.h"
#include "NotificationCenter.h"
#include "Preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

// Where the favorites and the start-up folder are, resolved from the defaults each time.
class FavoritesFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const QString &key : {FavoritesDirectoryKey, DoNotCreateFavoritesFolder, StartupDirectoryKey})
            Defaults::remove(key);
        app = dir.path() + "/Applications";
        QDir().mkpath(app);
        QDir().mkpath(dir.path() + "/Users/x/Loops");
        QDir().mkpath(dir.path() + "/Users/x/Favs");
        QFile f(dir.path() + "/Users/x/Loops/a.aif");
        f.open(QIODevice::WriteOnly);
        Preferences::setApplicationFolderForTesting(app);
    }
    void TearDown() override { Preferences::setApplicationFolderForTesting(QString()); }
    QTemporaryDir dir;
    QString app;
};

TEST_F(FavoritesFolder, ResolvesFromTheDefaultsEachTime) {
    const QString x = dir.path() + "/Users/x";
    const QString data = Preferences::applicationDataFolder();
    EXPECT_EQ(Preferences::favortiesDirectory(), data + "/Soundrake Favorites") << "unset: the user's data folder";
    Defaults::setString(x + "/Favs", FavoritesDirectoryKey);
    EXPECT_EQ(Preferences::favortiesDirectory(), x + "/Favs/Soundrake Favorites");
    Defaults::setBool(true, DoNotCreateFavoritesFolder);
    EXPECT_EQ(Preferences::favortiesDirectory(), x + "/Favs") << "the base itself";
    Defaults::setString(x + "/Deleted", FavoritesDirectoryKey);
    EXPECT_EQ(Preferences::favortiesDirectory(), data) << "a stored folder that is gone falls back silently";
    Defaults::setString("", FavoritesDirectoryKey);
    EXPECT_EQ(Preferences::favortiesDirectory(), data);
}

// Without a chosen start-up folder the Browser starts in the user's music folder, or the
// home folder when there is none; a chosen folder that was deleted falls back the same way.
TEST_F(FavoritesFolder, StartUpFolderFallsBackToTheMusicFolderThenHome) {
    const QByteArray savedHome = qgetenv("HOME");
    const QString home = dir.path() + "/home";
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    const QString music = home + "/Music";
    const QString loops = dir.path() + "/Users/x/Loops";
    const struct {
        bool musicExists;
        bool set;
        QString stored;
        QString expected;
    } cases[] = {
        {false, false, "", home},          {true, false, "", music},
        {true, true, "", music},           {true, true, loops, loops},
        {true, true, loops + "/Deleted", music}, {false, true, loops + "/Deleted", home},
    };
    for (const auto &c : cases) {
        if (c.musicExists)
            QDir().mkpath(music);
        else
            QDir(music).removeRecursively();
        if (c.set)
            Defaults::setString(c.stored, StartupDirectoryKey);
        else
            Defaults::remove(StartupDirectoryKey);
        EXPECT_EQ(Preferences::startUpDir(), c.expected) << c.stored.toStdString() << " music " << c.musicExists;
    }
    qputenv("HOME", savedHome);
}

// Make Favorites / Start-up Folder store the folder of the file well's two-slash path.
TEST_F(FavoritesFolder, MakeFolderStoresTheFolderOfThePath) {
    const QString loops = dir.path() + "/Users/x/Loops";
    int posted = 0;
    QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted,
                     [&](const QString &name, QObject *) { posted += name == kFavoritesDirectoryDidChange; });
    for (const QString &path : {"/" + loops + "/a.aif", "/" + loops, loops, loops + "/"}) {
        Defaults::remove(FavoritesDirectoryKey);
        Preferences::makeFavortiesDirectory(path);
        EXPECT_EQ(QDir::cleanPath(Defaults::stringForKey(FavoritesDirectoryKey)), loops) << path.toStdString();
        Defaults::remove(StartupDirectoryKey);
        Preferences::makeStartupDirectory(path);
        EXPECT_EQ(QDir::cleanPath(Defaults::stringForKey(StartupDirectoryKey)), loops) << path.toStdString();
    }
    EXPECT_EQ(posted, 4) << "only the favorites folder is announced";
    Defaults::remove(DoNotCreateFavoritesFolder);
    EXPECT_EQ(Preferences::favortiesDirectory(), loops + "/Soundrake Favorites");
    // An emptied field, or a bare name, stores a folder that names nothing (never the current
    // directory), so the program's folder is the base again.
    for (const QString &path : {QString(""), QString("Favs")}) {
        Preferences::makeFavortiesDirectory(path);
        EXPECT_EQ(Defaults::stringForKey(FavoritesDirectoryKey), "") << path.toStdString();
        EXPECT_EQ(Preferences::favortiesDirectory(), Preferences::applicationDataFolder() + "/Soundrake Favorites");
    }
}

// Wherever the program runs from (a build folder the user owns, or an install prefix), the
// files it keeps for the user go into $XDG_DATA_HOME/Soundrake, never beside the program, so
// that removing the build or the install does not take the user's favorites with it.
TEST_F(FavoritesFolder, TheUsersFilesLiveInTheDataFolderWhereverTheProgramRuns) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Soundrake";
    const QString prefixBin = dir.path() + "/usr/bin";
    QDir().mkpath(prefixBin);
    QDir().mkpath(dir.path() + "/usr/share/soundrake");
    for (const QString &program : {app, prefixBin}) {
        Preferences::setApplicationFolderForTesting(program);
        EXPECT_EQ(Preferences::applicationDataFolder(), data) << program.toStdString();
        EXPECT_TRUE(QFileInfo(data).isDir());
        EXPECT_EQ(Preferences::favortiesDirectory(), data + "/Soundrake Favorites");
        EXPECT_EQ(QDir(program).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << program.toStdString();
    }
}

namespace {
void writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}
}  // namespace

// Favorites an older copy kept beside itself (a build folder's bin/) move into the favorites
// in use once: every entry, hidden files, links as links and folders included; a name taken
// there keeps both, the moved one numbered; the emptied folder goes, and a second start finds
// nothing to do.
TEST_F(FavoritesFolder, AnOldFavoritesFolderBesideTheProgramMovesInOnceKeepingBoth) {
    const QString old = app + "/Soundrake Favorites";
    const QString loopsFile = dir.path() + "/Users/x/Loops/a.aif";
    QDir().mkpath(old + "/Kit");
    writeFile(old + "/Kick.wav", "old kick");
    writeFile(old + "/Snare.wav", "snare");
    writeFile(old + "/.comments", "hidden");
    writeFile(old + "/Kit/Hat.wav", "hat");
    ASSERT_TRUE(QFile::link(loopsFile, old + "/Loop.aif"));
    const QString now = Preferences::favortiesDirectory();
    QDir(now).removeRecursively();
    QDir().mkpath(now);
    writeFile(now + "/Kick.wav", "new kick");

    const QString line = Preferences::takeOverOldFavorites();
    EXPECT_TRUE(line.startsWith("Moved 5 favorites from " + old + " to " + now)) << line.toStdString();
    EXPECT_TRUE(line.contains("Kick.wav -> Kick 2.wav")) << line.toStdString();
    EXPECT_FALSE(line.contains("left in")) << line.toStdString();
    EXPECT_EQ(readFile(now + "/Kick.wav"), "new kick") << "never replaced";
    EXPECT_EQ(readFile(now + "/Kick 2.wav"), "old kick");
    EXPECT_EQ(readFile(now + "/Snare.wav"), "snare");
    EXPECT_EQ(readFile(now + "/.comments"), "hidden");
    EXPECT_EQ(readFile(now + "/Kit/Hat.wav"), "hat");
    EXPECT_EQ(QFileInfo(now + "/Loop.aif").symLinkTarget(), loopsFile) << "a link stays a link";
    EXPECT_FALSE(QFileInfo::exists(old)) << "the emptied folder goes";
    EXPECT_EQ(Preferences::takeOverOldFavorites(), QString()) << "once";
}

// Left alone: favorites kept in the chosen folder itself, a chosen favorites folder that is
// the old one, and an old "folder" that is a link to files kept elsewhere.
TEST_F(FavoritesFolder, AnOldFavoritesFolderStillInUseOrALinkStaysWhereItIs) {
    const QString old = app + "/Soundrake Favorites";
    const QString elsewhere = dir.path() + "/Users/x/Favs";
    writeFile(elsewhere + "/Keep.wav", "keep");
    const struct {
        const char *name;
        bool link, doNotCreate, chooseProgramFolder;
    } cases[] = {
        {"kept in the chosen folder itself", false, true, false},
        {"the chosen folder is the old one", false, false, true},
        {"a link", true, false, false},
    };
    for (const auto &c : cases) {
        QFile::remove(old);
        QDir(old).removeRecursively();
        if (c.link) {
            ASSERT_TRUE(QFile::link(elsewhere, old));
        } else {
            QDir().mkpath(old);
            writeFile(old + "/Keep.wav", "keep");
        }
        Defaults::setBool(c.doNotCreate, DoNotCreateFavoritesFolder);
        if (c.chooseProgramFolder)
            Defaults::setString(app, FavoritesDirectoryKey);
        else
            Defaults::remove(FavoritesDirectoryKey);
        EXPECT_EQ(Preferences::takeOverOldFavorites(), QString()) << c.name;
        EXPECT_EQ(readFile(old + "/Keep.wav"), "keep") << c.name;
    }
    EXPECT_EQ(readFile(elsewhere + "/Keep.wav"), "keep");
}

// Across file systems (the data folder on another disk than the build) an entry is copied
// whole before its original goes; nothing is replaced there either.
TEST(MoveFolderContents, AcrossFileSystemsCopiesWholeThenRemoves) {
    QTemporaryDir target;
    QTemporaryDir source(QStringLiteral("/dev/shm/srk-move-XXXXXX"));
    struct stat a, b;
    if (!source.isValid() || ::stat(QFile::encodeName(source.path()), &a) != 0 ||
        ::stat(QFile::encodeName(target.path()), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    QDir().mkpath(source.path() + "/Kit");
    writeFile(source.path() + "/Kick.wav", "old kick");
    writeFile(source.path() + "/Kit/Hat.wav", "hat");
    ASSERT_TRUE(QFile::link("/nonexistent/a.wav", source.path() + "/Gone.wav"));
    writeFile(target.path() + "/Kick.wav", "new kick");
    QDir().mkpath(target.path() + "/Kit");

    const LibraryFiles::MoveReport report = LibraryFiles::moveFolderContents(source.path(), target.path());
    EXPECT_EQ(report.moved, 3);
    EXPECT_EQ(report.renamed, QStringList({"Kick.wav -> Kick 2.wav", "Kit -> Kit 2"}));
    EXPECT_EQ(report.left, QStringList());
    EXPECT_EQ(readFile(target.path() + "/Kick.wav"), "new kick");
    EXPECT_EQ(readFile(target.path() + "/Kick 2.wav"), "old kick");
    EXPECT_EQ(readFile(target.path() + "/Kit 2/Hat.wav"), "hat");
    EXPECT_EQ(QFileInfo(target.path() + "/Gone.wav").symLinkTarget(), "/nonexistent/a.wav") << "a dangling link too";
    EXPECT_EQ(QDir(source.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}
