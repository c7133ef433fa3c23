#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <atomic>

// Stores a tempo into the track the music player is playing: when the player is not
// stopped, its current track's "xesam:url" names a local file that gets the tempo tag.
// Asking the player (locate) and writing the file (write) are apart, so that the file can
// be written away from the thread that shows the panel.
class TempoStore {
public:
    enum class Result { Located, Written, Stopped, Failed };
    struct Outcome {
        Result result = Result::Failed;
        QString reason;  // for Failed
        QString path;    // the track's file, for display
        QByteArray file; // the same, as the file system's bytes
        QString title;   // the track's title, else its file name
    };
    // Asks the player `player` (a bus name, empty when there is none) for its track: Located,
    // Stopped or Failed. Main thread (D-Bus calls with a short timeout).
    static Outcome locate(const QDBusConnection &bus, const QString &player);
    // Writes the tempo into a located track: Written or Failed (also when `cancel` became
    // true before the file was replaced). Any thread.
    static void write(Outcome *located, int bpm, const std::atomic<bool> *cancel = nullptr);
    // Both, one after the other.
    static Outcome store(const QDBusConnection &bus, const QString &player, int bpm,
                         const std::atomic<bool> *cancel = nullptr);
    // The file a "file:" URL names, as the bytes of its path; empty for any other URL.
    static QByteArray localPath(const QString &url);
    // The one line written when storing fails.
    static QString failureLine(const QString &reason);
    // What the panel says about an outcome.
    static QString notice(const Outcome &out, int bpm);
};
