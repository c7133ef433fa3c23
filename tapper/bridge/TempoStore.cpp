#include "TempoStore.h"

#include "MusicPlayer.h"
#include "TempoTagWriter.h"

#include <QUrl>

TempoStore::Outcome TempoStore::store(const QDBusConnection &bus, const QString &player, int bpm) {
    Outcome out;
    if (player.isEmpty()) {
        out.reason = QStringLiteral("no music player is running");
        return out;
    }
    MusicPlayer mp(bus, player);
    const QString status = mp.playbackStatus();
    if (status.isEmpty()) {
        out.reason = QStringLiteral("the music player %1 does not answer").arg(player);
        return out;
    }
    if (status == QLatin1String("Stopped")) {
        out.result = Result::Stopped;
        return out;
    }
    const QString url = mp.metadata().value(QStringLiteral("xesam:url")).toString();
    if (url.isEmpty()) {
        out.reason = QStringLiteral("the player names no current track");
        return out;
    }
    const QUrl parsed(url);
    if (!parsed.isLocalFile()) {
        out.reason = QStringLiteral("the current track is not a local file: %1").arg(url);
        return out;
    }
    out.path = parsed.toLocalFile();
    if (!TempoTagWriter::write(out.path, bpm, &out.reason)) {
        out.reason = out.path + QStringLiteral(": ") + out.reason;
        return out;
    }
    out.result = Result::Written;
    return out;
}

QString TempoStore::failureLine(const QString &reason) {
    return QStringLiteral("Pulsewick: could not store the tempo: ") + reason;
}
