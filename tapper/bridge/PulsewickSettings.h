#pragma once

#include <QByteArray>
#include <QString>

// Pulsewick's user settings (an INI file under $XDG_CONFIG_HOME/Pulsewick): the panel's
// frame under "BPMFloater", and the music player to follow and to start.
namespace PulsewickSettings {
QString musicPlayer();              // "Music Player": an MPRIS bus name suffix (vlc, mpv)
QString musicPlayerDesktopEntry();  // "Music Player Desktop Entry": e.g. vlc.desktop
void setMusicPlayer(const QString &player, const QString &desktopEntry);
QByteArray frame();
void setFrame(const QByteArray &frame);
QString fileName();
}  // namespace PulsewickSettings
