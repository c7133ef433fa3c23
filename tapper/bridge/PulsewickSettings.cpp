#include "PulsewickSettings.h"

#include <QSettings>

namespace {
constexpr auto kFormat = QSettings::IniFormat;
QString text(const char *key) {
    QSettings s(kFormat, QSettings::UserScope, QStringLiteral("Pulsewick"), QStringLiteral("Pulsewick"));
    return s.value(QLatin1String(key)).toString().trimmed();
}
}  // namespace

namespace PulsewickSettings {
QString musicPlayer() { return text("Music Player"); }
QString musicPlayerDesktopEntry() { return text("Music Player Desktop Entry"); }
void setMusicPlayer(const QString &player, const QString &desktopEntry) {
    QSettings s(kFormat, QSettings::UserScope, QStringLiteral("Pulsewick"), QStringLiteral("Pulsewick"));
    s.setValue(QStringLiteral("Music Player"), player);
    s.setValue(QStringLiteral("Music Player Desktop Entry"), desktopEntry);
}
QByteArray frame() {
    QSettings s(kFormat, QSettings::UserScope, QStringLiteral("Pulsewick"), QStringLiteral("Pulsewick"));
    return s.value(QStringLiteral("BPMFloater")).toByteArray();
}
void setFrame(const QByteArray &frame) {
    QSettings s(kFormat, QSettings::UserScope, QStringLiteral("Pulsewick"), QStringLiteral("Pulsewick"));
    s.setValue(QStringLiteral("BPMFloater"), frame);
}
QString fileName() {
    QSettings s(kFormat, QSettings::UserScope, QStringLiteral("Pulsewick"), QStringLiteral("Pulsewick"));
    return s.fileName();
}
}  // namespace PulsewickSettings
