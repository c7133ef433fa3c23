#pragma once

#include "ActiveWindowWatcher.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <QString>

// Follows the chosen music player: whether its window is the active one, when it leaves
// the session bus, and starting and raising it. Main thread only.
class PlayerFollower : public QObject {
    Q_OBJECT
public:
    // The settings: "Music Player" (bus name suffix) and "Music Player Desktop Entry".
    PlayerFollower(QDBusConnection bus, QString playerSetting, QString desktopEntrySetting,
                   QObject *parent = nullptr);

    // Chooses the player and starts following it. Without window following (a Wayland
    // session, no X display) the player counts as active all the time.
    void start(bool followWindows);
    // Starts the player when it is not running (by its desktop entry), and raises it.
    void launch();

    // What to tell the user when no player is chosen: `running`, the MPRIS names on the bus;
    // `startable`, whether a desktop entry to start a player is set.
    static QString noticeWithoutPlayer(const QStringList &running, bool startable);

    QString player() const { return player_; }
    bool followsWindows() const { return followWindows_; }
    bool active() const { return active_; }
    // What the user should know when no player can be followed; empty otherwise.
    QString notice() const { return notice_; }
    // Asks the window manager to keep the window `window` above the player's (X only).
    void keepAbove(uint32_t window) { watcher_.requestAbove(window); }

signals:
    void activeChanged(bool active);
    void noticeChanged(const QString &notice);
    // The player is followed from now on (its bus name).
    void playerFollowed(const QString &busName);
    // The followed player left the session bus after it had been seen on it.
    void playerTerminated();

private slots:
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void playerPropertiesChanged();

private:
    void choose();
    void playerAppeared();
    void windowChanged(const ActiveWindow &window);
    void setActive(bool active);
    void setNotice(const QString &notice);

    QDBusConnection bus_;
    QString playerSetting_, desktopEntrySetting_;
    ActiveWindowWatcher watcher_;
    QTimer noWindow_;
    bool followWindows_ = false;
    QString player_;
    bool seen_ = false, raisePending_ = false, active_ = false;
    uint pid_ = 0;
    QString identity_, desktopEntry_, notice_;
};
