/*
 * Opens a per-user INI settings store under a given name, locates the user's music folder by the
 * XDG rules, and reads the configured music player's name.
 */
#include "MavletSettings.h"

#include <QDir>
#include <QStandardPaths>

std::unique_ptr<QSettings> OpenMavletSettings(const QString& domain) {
  const QString name = domain.isEmpty() ? QStringLiteral("Mavlet") : domain;
  // The name serves as both organization and application, so the file becomes <name>/<name>.ini in
  // the user configuration directory.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, name, name);
}

QString XdgMusicFolder() {
  // The variable wins, as it does for xdg-user-dir; then the user-dirs setting; then ~/Music.
  const QString fromEnv = qEnvironmentVariable("XDG_MUSIC_DIR");
  if (!fromEnv.isEmpty()) return QDir::cleanPath(fromEnv);
  const QString fromSetting = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (!fromSetting.isEmpty()) return QDir::cleanPath(fromSetting);
  return QDir::homePath() + QStringLiteral("/Music");
}

QString MusicPlayerName(const QString& domain) {
  return OpenMavletSettings(domain)->value(QStringLiteral("Music Player")).toString().trimmed();
}
