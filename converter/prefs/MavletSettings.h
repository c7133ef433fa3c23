#pragma once
// Where Mavlet keeps its settings and finds the user's music folder. Qt Core only; any thread.
#include <QSettings>
#include <QString>

#include <memory>

// Mavlet's own settings store (INI under $XDG_CONFIG_HOME/<domain>/<domain>.ini);
// an empty domain means "Mavlet".
std::unique_ptr<QSettings> OpenMavletSettings(const QString& domain = {});

// The XDG music folder: $XDG_MUSIC_DIR when set, else the user-dirs setting, else ~/Music.
// Never created.
QString XdgMusicFolder();

// The music player whose library Mavlet updates and which it asks to quit: the setting
// "Music Player" (its MPRIS bus name suffix, e.g. "vlc"); empty means none.
QString MusicPlayerName(const QString& domain = {});
