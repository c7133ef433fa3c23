// The rules that pick the music player, recognise its window and start it.
#include "ActiveWindowWatcher.h"
#include "DesktopEntry.h"
#include "MusicPlayer.h"

#include <gtest/gtest.h>

namespace {

TEST(MusicPlayer, ChoosesByTheSettingThenTheOnlyOneThenThePlayingOne) {
    const QString vlc = QStringLiteral("org.mpris.MediaPlayer2.vlc");
    const QString mpv = QStringLiteral("org.mpris.MediaPlayer2.mpv");
    const QString mpvInstance = QStringLiteral("org.mpris.MediaPlayer2.mpv.instance4242");
    struct Case {
        const char *name;
        QStringList running, statuses;
        QString setting, expected;
    };
    const Case cases[] = {
        {"the setting wins over a playing player", {mpv, vlc}, {"Stopped", "Playing"}, "mpv", mpv},
        {"the setting names a player that is not running yet", {vlc}, {"Playing"}, "mpv", mpv},
        {"the setting matches an instance name", {mpvInstance, vlc}, {}, "mpv", mpvInstance},
        {"the setting does not match a longer name", {QStringLiteral("org.mpris.MediaPlayer2.mpvx")}, {}, "mpv", mpv},
        {"the only player", {vlc}, {"Paused"}, "", vlc},
        {"the playing one of several", {mpv, vlc}, {"Paused", "Playing"}, "", vlc},
        {"several, none playing", {mpv, vlc}, {"Paused", "Stopped"}, "", ""},
        {"none", {}, {}, "", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(MusicPlayer::choosePlayer(k.running, k.statuses, k.setting), k.expected);
    }
}

TEST(ActiveWindow, ThePlayersWindowByProcessElseByClass) {
    struct Case {
        const char *name;
        ActiveWindow window;
        uint playerPid;
        QString desktopEntry, identity;
        bool expected;
    };
    const Case cases[] = {
        {"the process that owns the bus name", {7, 300, "x", "y"}, 300, "", "", true},
        {"another process of the same class", {7, 301, "mpv", "mpv"}, 300, "mpv", "mpv", false},
        {"no process id: the class names the desktop entry", {7, 0, "vlc", "Vlc"}, 300, "vlc.desktop", "", true},
        {"no process id: the class names the identity", {7, 0, "audacious", "Audacious"}, 0, "", "audacious", true},
        {"no process id, another program", {7, 0, "xterm", "XTerm"}, 300, "vlc.desktop", "VLC media player", false},
        {"no active window", {0, 0, "", ""}, 300, "vlc.desktop", "vlc", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(isPlayerWindow(k.window, k.playerPid, k.desktopEntry, k.identity), k.expected);
    }
}

TEST(DesktopEntry, CommandWithoutFieldCodes) {
    struct Case {
        const char *name;
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {"field codes dropped", "[Desktop Entry]\nName=VLC\nExec=/usr/bin/vlc --started-from-file %U\n",
         {"/usr/bin/vlc", "--started-from-file"}},
        {"quoted arguments and a literal percent", "[Desktop Entry]\nExec=\"my player\" --volume=50%% %f\n",
         {"my player", "--volume=50%"}},
        {"the Exec of an action group is not the entry's", "[Desktop Action New]\nExec=other\n[Desktop Entry]\nExec=mpv --player-operation-mode=pseudo-gui -- %U\n",
         {"mpv", "--player-operation-mode=pseudo-gui", "--"}},
        {"codes inside an argument; an escaped code is text", "[Desktop Entry]\nExec=player --open=%u --name=%%c %i\n",
         {"player", "--open=", "--name=%c"}},
        {"no Exec", "[Desktop Entry]\nName=X\nTryExec=a\n", {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(DesktopEntry::command(k.text), k.expected);
    }
}

}  // namespace
