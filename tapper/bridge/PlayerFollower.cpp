#include "PlayerFollower.h"

#include "DesktopEntry.h"
#include "MusicPlayer.h"

#include <QCoreApplication>

#include <unistd.h>

PlayerFollower::PlayerFollower(QDBusConnection bus, QString playerSetting, QString desktopEntrySetting, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), playerSetting_(std::move(playerSetting)),
      desktopEntrySetting_(std::move(desktopEntrySetting)) {
    connect(&watcher_, &ActiveWindowWatcher::activeWindowChanged, this, &PlayerFollower::windowChanged);
    // While the focus moves, window managers set "no active window" for a moment; only a
    // lasting absence counts (e.g. the desktop was clicked).
    noWindow_.setSingleShot(true);
    noWindow_.setInterval(300);
    connect(&noWindow_, &QTimer::timeout, this, [this] {
        if (watcher_.current().id == 0)
            setActive(false);
    });
}

void PlayerFollower::start(bool followWindows) {
    bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                 SLOT(nameOwnerChanged(QString, QString, QString)));
    // Any player's state, so that a player that starts playing can be chosen among several.
    bus_.connect(QString(), QLatin1String("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(playerPropertiesChanged()));
    followWindows_ = followWindows && watcher_.start();
    choose();
    if (!followWindows_)
        setActive(true);
}

void PlayerFollower::choose() {
    player_ = MusicPlayer::choosePlayer(bus_, playerSetting_);
    if (!player_.isEmpty() && MusicPlayer(bus_, player_).isRunning()) {
        playerAppeared();
        return;
    }
    const QString suffix = player_.mid(int(strlen(MusicPlayer::kPrefix)));
    if (!player_.isEmpty() && desktopEntrySetting_.isEmpty()) {
        setNotice(QStringLiteral("The music player \"%1\" is not running: start it, or choose a player "
                                 "Pulsewick starts in its settings.")
                      .arg(suffix));
        return;
    }
    if (!player_.isEmpty()) {
        setNotice(QStringLiteral("Waiting for the music player \"%1\" to start.").arg(suffix));
        return;
    }
    setNotice(noticeWithoutPlayer(MusicPlayer::runningPlayers(bus_), !desktopEntrySetting_.isEmpty()));
}

QString PlayerFollower::noticeWithoutPlayer(const QStringList &running, bool startable) {
    if (running.size() > 1)
        return QStringLiteral("Several music players are running and none is playing: "
                              "choose the one to follow in Pulsewick's settings.");
    if (!startable)
        return QStringLiteral("No music player is running: start one, or choose one that Pulsewick "
                              "starts in its settings.");
    return QStringLiteral("Waiting for a music player to start.");
}

void PlayerFollower::playerPropertiesChanged() {
    if (!seen_ && player_.isEmpty())  // several players, none chosen yet
        choose();
}

void PlayerFollower::playerAppeared() {
    MusicPlayer mp(bus_, player_);
    const bool first = !seen_;
    seen_ = true;
    pid_ = mp.processId();
    identity_ = mp.identity();
    desktopEntry_ = mp.desktopEntry();
    setNotice({});
    if (first)
        emit playerFollowed(player_);
    if (raisePending_) {
        raisePending_ = false;
        mp.raise();
    }
    if (followWindows_)
        windowChanged(watcher_.current());
}

void PlayerFollower::launch() {
    if (player_.isEmpty() || !MusicPlayer(bus_, player_).isRunning()) {
        if (desktopEntrySetting_.isEmpty())
            return;
        QString error;
        if (!DesktopEntry::launch(desktopEntrySetting_, &error)) {
            setNotice(QStringLiteral("Cannot start the music player: %1.").arg(error));
            return;
        }
        raisePending_ = true;  // raised once it answers on the bus
        return;
    }
    MusicPlayer(bus_, player_).raise();
}

void PlayerFollower::nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner) {
    if (!name.startsWith(QLatin1String(MusicPlayer::kPrefix)))
        return;
    if (!player_.isEmpty() && name == player_) {
        if (!newOwner.isEmpty()) {
            playerAppeared();
        } else if (!oldOwner.isEmpty() && seen_) {
            setActive(false);
            emit playerTerminated();
        }
        return;
    }
    if (!seen_ && !newOwner.isEmpty())
        choose();  // a player started while none was followed yet
}

void PlayerFollower::windowChanged(const ActiveWindow &window) {
    if (!followWindows_ || !seen_)
        return;
    // Our own panel taking the keyboard leaves the player's state as it was.
    if (window.pid == uint(::getpid()))
        return;
    if (window.id == 0) {
        noWindow_.start();
        return;
    }
    noWindow_.stop();
    setActive(isPlayerWindow(window, pid_, desktopEntry_, identity_));
}

void PlayerFollower::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    emit activeChanged(active);
}

void PlayerFollower::setNotice(const QString &notice) {
    if (notice == notice_)
        return;
    notice_ = notice;
    emit noticeChanged(notice);
}
