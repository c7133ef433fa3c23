#pragma once

#include <QDBusConnection>
#include <QString>

// Stores a tempo into the track the music player is playing: when the player is not
// stopped, its current track's "xesam:url" names a local file that gets the tempo tag.
class TempoStore {
public:
    enum class Result { Written, Stopped, Failed };
    struct Outcome {
        Result result = Result::Failed;
        QString reason;  // for Failed
        QString path;    // for Written
    };
    // `player` is the chosen player's bus name (empty when there is none).
    static Outcome store(const QDBusConnection &bus, const QString &player, int bpm);
    // The file a "file:" URL names, as the bytes of its path; empty for any other URL.
    static QByteArray localPath(const QString &url);
    // The one line written when storing fails.
    static QString failureLine(const QString &reason);
};
