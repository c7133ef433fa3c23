#include "Defaults.h"
#include "DefaultsKeys.h"
#include "NotificationCenter.h"
#include "Preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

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
