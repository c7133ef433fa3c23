#pragma once
// Where the favorites and the start-up folder are. These are resolved afresh on every
// call from the user defaults and the file system; nothing is cached.
#include <QString>

class Preferences {
public:
    // "Favorites Directory" when something exists there, else the application's data folder;
    // joined with "Soundrake Favorites" unless "Do Not Create Favorites Folder" is set.
    static QString favortiesDirectory();
    // "Startup Directory" when set, not empty and existing; otherwise "/".
    static QString startUpDir();
    // Store the folder of a path (the path itself when it is a folder, else its parent).
    static void makeFavortiesDirectory(const QString &path);
    static void makeStartupDirectory(const QString &path);

    // The folder of the program itself (where the manual ships in a build).
    static QString applicationFolder();
    // Where the program keeps the files it writes "beside itself" (the saved scan memory, the
    // favorites when none are set): the program's own folder when it runs from a build or an
    // unpacked folder it may write to. An installed program (its resources in
    // ../share/soundrake) or one in a folder it may not write to keeps them in
    // $XDG_DATA_HOME/Soundrake instead (created here), so that nothing is ever written under
    // an install prefix. Main thread.
    static QString applicationDataFolder();
    static void setApplicationFolderForTesting(const QString &folder);
};
