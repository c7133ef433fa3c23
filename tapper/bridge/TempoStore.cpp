#include "TempoStore.h"

#include "MusicPlayer.h"
#include "PlayerFollower.h"
#include "TempoTagWriter.h"

#include <QFileInfo>
#include <QUrl>

TempoStore::Outcome TempoStore::locate(const QDBusConnection &bus, const QString &player) {
    Outcome out;
    if (player.isEmpty()) {
        out.reason = PlayerFollower::noticeWithoutPlayer(MusicPlayer::runningPlayers(bus), false);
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
    const QVariantMap metadata = mp.metadata();
    const QString url = metadata.value(QStringLiteral("xesam:url")).toString();
    if (url.isEmpty()) {
        out.reason = QStringLiteral("the player names no current track");
        return out;
    }
    out.file = localPath(url);
    if (out.file.isEmpty()) {
        out.reason = QStringLiteral("the current track is not a local file: %1").arg(url);
        return out;
    }
    out.path = QString::fromLocal8Bit(out.file);
    out.title = metadata.value(QStringLiteral("xesam:title")).toString();
    if (out.title.isEmpty())
        out.title = QFileInfo(out.path).fileName();
    out.result = Result::Located;
    return out;
}

void TempoStore::write(Outcome *out, int bpm, const std::atomic<bool> *cancel) {
    if (out->result != Result::Located)
        return;
    if (!TempoTagWriter::write(out->file, bpm, &out->reason, cancel)) {
        out->reason = out->path + QStringLiteral(": ") + out->reason;
        out->result = Result::Failed;
        return;
    }
    out->result = Result::Written;
}

TempoStore::Outcome TempoStore::store(const QDBusConnection &bus, const QString &player, int bpm,
                                      const std::atomic<bool> *cancel) {
    Outcome out = locate(bus, player);
    write(&out, bpm, cancel);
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

QString TempoStore::notice(const Outcome &out, int bpm) {
    switch (out.result) {
    case Result::Written:
        return QStringLiteral("Stored %1 BPM in \u201c%2\u201d").arg(bpm).arg(out.title);
    case Result::Stopped:
        return QStringLiteral("The player is stopped: nothing was stored.");
    case Result::Located:
        return QStringLiteral("Storing %1 BPM in \u201c%2\u201d\u2026").arg(bpm).arg(out.title);
    case Result::Failed:
        break;
    }
    // The reason starts with the file's path when it is about the file: the panel names the
    // track instead.
    QString reason = out.reason;
    if (!out.path.isEmpty() && reason.startsWith(out.path + QStringLiteral(": ")))
        reason = QStringLiteral("\u201c%1\u201d: %2").arg(out.title, reason.mid(out.path.size() + 2));
    return QStringLiteral("Not stored: ") + reason;
}
