#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The user's music player as it answers MPRIS on the session bus. Main thread only; every
// call is a synchronous D-Bus call with a short timeout.
class MusicPlayer {
public:
    static constexpr const char *kPrefix = "org.mpris.MediaPlayer2.";

    MusicPlayer(QDBusConnection bus, QString busName);

    // The MPRIS bus names on the bus now.
    static QStringList runningPlayers(const QDBusConnection &bus);
    // Which player to follow: the setting "Music Player" (a bus name suffix such as "vlc")
    // when set, matched exactly or as "suffix.instanceN"; else the only player running;
    // else the one playing; else none (empty).
    static QString choosePlayer(const QDBusConnection &bus, const QString &setting);
    // The same rule over given names and their playback states (for the rule alone).
    static QString choosePlayer(const QStringList &running, const QStringList &statuses, const QString &setting);

    const QString &busName() const { return busName_; }
    bool isRunning() const;
    QString playbackStatus() const;  // "Playing", "Paused", "Stopped"; empty when unknown
    QVariantMap metadata() const;
    QString identity() const;
    QString desktopEntry() const;
    uint processId() const;  // of the connection that owns the bus name; 0 when unknown
    bool raise() const;

private:
    QVariant property(const char *interface, const char *name) const;

    QDBusConnection bus_;
    QString busName_;
};
