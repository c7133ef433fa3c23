// The rules that pick the music player, recognise its window and start it.
#include "ActiveWindowWatcher.h"
#include "DesktopEntry.h"
#include "MusicPlayer.h"
#include "PlayerChoices.h"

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

TEST(PlayerChoices, AudioPlayersAmongDesktopEntries) {
    const struct {
        const char *name;
        const char *text;
        const char *player;  // the name read, or nullptr when the entry is no audio player
    } cases[] = {
        {"categories", "[Desktop Entry]\nType=Application\nName=Player One\nCategories=AudioVideo;Audio;Player;\n", "Player One"},
        {"audio types", "[Desktop Entry]\nType=Application\nName=Tunes\nMimeType=audio/mpeg;audio/flac;\n", "Tunes"},
        {"video only", "[Desktop Entry]\nType=Application\nName=Movies\nCategories=Video;Player;\nMimeType=video/mp4;\n", nullptr},
        {"hidden", "[Desktop Entry]\nType=Application\nName=Tunes\nNoDisplay=true\nMimeType=audio/mpeg;\n", nullptr},
        {"a link", "[Desktop Entry]\nType=Link\nName=Tunes\nMimeType=audio/mpeg;\n", nullptr},
        {"keys of another group", "[Desktop Entry]\nType=Application\nName=Editor\n[Desktop Action x]\nMimeType=audio/mpeg;\n", nullptr},
        {"no name", "[Desktop Entry]\nType=Application\nMimeType=audio/mpeg;\n", nullptr},
        {"garbage", "\x01\x02=\n[[[\n=audio/", nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        QString name;
        EXPECT_EQ(PlayerChoices::isAudioPlayerEntry(QString::fromUtf8(k.text), &name), k.player != nullptr);
        if (k.player) {
            EXPECT_EQ(name, QString::fromUtf8(k.player));
        }
    }
    EXPECT_EQ(PlayerChoices::playerForEntry(QStringLiteral("vlc.desktop")), QStringLiteral("vlc"));
    EXPECT_EQ(PlayerChoices::playerForEntry(QStringLiteral("org.gnome.Rhythmbox3.desktop")), QStringLiteral("rhythmbox"));
    EXPECT_EQ(PlayerChoices::playerForEntry(QStringLiteral("org.strawberrymusicplayer.strawberry.desktop")),
              QStringLiteral("strawberry"));
}

TEST(PlayerChoices, RunningPlayersFirstThenTheInstalledOnes) {
    const QList<PlayerChoices::Running> running{
        {QStringLiteral("org.mpris.MediaPlayer2.mpv.instance77"), QStringLiteral("mpv Media Player"), QStringLiteral("mpv")},
        {QStringLiteral("org.mpris.MediaPlayer2.odd"), QString(), QString()},
    };
    const QList<PlayerChoices::Installed> installed{
        {QStringLiteral("audacious.desktop"), QStringLiteral("Audacious")},
        {QStringLiteral("mpv.desktop"), QStringLiteral("mpv Media Player")},
    };
    const QList<PlayerChoices::Choice> choices = PlayerChoices::list(running, installed);
    ASSERT_EQ(choices.size(), 4);
    EXPECT_TRUE(choices[0].player.isEmpty() && choices[0].desktopEntry.isEmpty());  // automatic
    EXPECT_EQ(choices[1].label, QStringLiteral("mpv Media Player (running)"));
    EXPECT_EQ(choices[1].player, QStringLiteral("mpv"));  // not the instance: it changes with each start
    EXPECT_EQ(choices[1].desktopEntry, QStringLiteral("mpv.desktop"));
    EXPECT_EQ(choices[2].label, QStringLiteral("odd (running)"));
    EXPECT_TRUE(choices[2].desktopEntry.isEmpty());
    EXPECT_EQ(choices[3].label, QStringLiteral("Audacious"));  // mpv is not listed twice
    EXPECT_EQ(choices[3].player, QStringLiteral("audacious"));
    EXPECT_EQ(choices[3].desktopEntry, QStringLiteral("audacious.desktop"));
}

}  // namespace
