#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>

// The music players the user can choose to follow: those running now (on the session bus)
// and those installed (desktop entries of audio players), as the settings store them.
namespace PlayerChoices {

struct Choice {
    QString label;         // what the user sees
    QString player;        // "Music Player": an MPRIS bus name suffix; empty: the only or the playing one
    QString desktopEntry;  // "Music Player Desktop Entry": to start it; may be empty
};

struct Running {
    QString busName, identity, desktopEntry;  // desktopEntry as MPRIS gives it, without ".desktop"
};
struct Installed {
    QString file, name;  // "vlc.desktop", "VLC media player"
};

// Whether a desktop entry's text describes an audio player a user would start (an
// application, shown in menus, for audio); its name in `name`.
bool isAudioPlayerEntry(const QString &text, QString *name);
// The MPRIS name suffix a player started from this entry most likely takes: "vlc.desktop"
// gives "vlc", "org.gnome.Rhythmbox3.desktop" gives "rhythmbox".
QString playerForEntry(const QString &file);
// The choices: first "automatic", then the running players, then the installed ones that
// are not running.
QList<Choice> list(const QList<Running> &running, const QList<Installed> &installed);

// What the bus and the XDG application folders hold now.
QList<Running> running(const QDBusConnection &bus);
QList<Installed> installed();

}  // namespace PlayerChoices
