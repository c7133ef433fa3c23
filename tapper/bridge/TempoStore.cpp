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
    const QByteArray local = localPath(url);
    if (local.isEmpty()) {
        out.reason = QStringLiteral("the current track is not a local file: %1").arg(url);
        return out;
    }
    out.path = QString::fromLocal8Bit(local);
    if (!TempoTagWriter::write(local, bpm, &out.reason)) {
        out.reason = out.path + QStringLiteral(": ") + out.reason;
        return out;
    }
    out.result = Result::Written;
    return out;
}

QByteArray TempoStore::localPath(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile() || !(parsed.host().isEmpty() || parsed.host() == QLatin1String("localhost")))
        return {};
    // The path's escapes stand for the file name's bytes, whatever their encoding: they are
    // decoded to bytes, never through text.
    return QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1());
}

QString TempoStore::failureLine(const QString &reason) {
    return QStringLiteral("Pulsewick: could not store the tempo: ") + reason;
}
