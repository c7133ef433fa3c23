#pragma once
// Where the favorites and the start-up folder are. These are resolved afresh on every
// call from the user defaults and the file system; nothing is cached.
#include <QCoreApplication>
#include <QString>

class Preferences {
    Q_DECLARE_TR_FUNCTIONS(Preferences)

public:
    // "Favorites Directory" when something exists there, else the user's data folder
    // (applicationDataFolder); joined with "Soundrake Favorites" unless "Do Not Create
    // Favorites Folder" is set.
    static QString favortiesDirectory();
    // "Startup Directory" when set, not empty and existing; otherwise defaultStartUpDir().
    static QString startUpDir();
    // Where the Browser starts when no start-up folder is chosen: the user's music folder
    // when it exists, else the home folder (else "/").
    static QString defaultStartUpDir();
    // The favorites base used when "Favorites Directory" names nothing.
    static QString defaultFavoritesBase() { return applicationDataFolder(); }
    // Store the folder of a path (the path itself when it is a folder, else its parent).
    static void makeFavortiesDirectory(const QString &path);
    static void makeStartupDirectory(const QString &path);

    // The folder of the program itself (where the manual ships in a build).
    static QString applicationFolder();
    // Where the program keeps the files it writes for the user (the saved scan memory, the
    // favorites when none are chosen): $XDG_DATA_HOME/Soundrake (created here), wherever the
    // program runs from, so that removing a build folder or an install never takes the
    // user's copies with it. A memory saved beside an older copy of the program is taken
    // over from there by SeekerMemory::memoryFolder. Main thread.
    static QString applicationDataFolder();
    static void setApplicationFolderForTesting(const QString &folder);
    // An older copy of the program kept the favorites beside itself, in "<program folder>/
    // Soundrake Favorites", when none were chosen. When that folder is still there and the
    // favorites now in use are another folder, everything in it moves into the favorites in
    // use (nothing replaced: a name taken there keeps both, the moved one numbered) and the
    // emptied folder goes. Returns what happened in one line for the status bar, empty when
    // there was nothing to move. A chosen favorites folder that is the old one, and favorites
    // kept in the chosen folder itself ("Do Not Create Favorites Folder"), are left alone.
    // Main thread.
    static QString takeOverOldFavorites();
};
