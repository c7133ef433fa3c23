#include "MusicPlayer.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
constexpr const char *kRoot = "org.mpris.MediaPlayer2";
constexpr const char *kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char *kPath = "/org/mpris/MediaPlayer2";
constexpr int kTimeoutMs = 3000;
}  // namespace

MusicPlayer::MusicPlayer(QDBusConnection bus, QString busName) : bus_(std::move(bus)), busName_(std::move(busName)) {}

QStringList MusicPlayer::runningPlayers(const QDBusConnection &bus) {
    QStringList players;
    if (!bus.isConnected() || !bus.interface())
        return players;
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    for (const QString &name : names.value())
        if (name.startsWith(QLatin1String(kPrefix)))
            players << name;
    players.sort();
    return players;
}

QString MusicPlayer::choosePlayer(const QStringList &running, const QStringList &statuses, const QString &setting) {
    if (!setting.isEmpty()) {
        const QString exact = QLatin1String(kPrefix) + setting;
        if (running.contains(exact))
            return exact;
        for (const QString &name : running)
            if (name.startsWith(exact + QLatin1Char('.')))
                return name;
        return exact;  // not running yet: the name to wait for
    }
    if (running.size() == 1)
        return running.first();
    for (int k = 0; k < running.size() && k < statuses.size(); ++k)
        if (statuses[k] == QLatin1String("Playing"))
            return running[k];
    return {};
}

QString MusicPlayer::choosePlayer(const QDBusConnection &bus, const QString &setting) {
    const QStringList running = runningPlayers(bus);
    QStringList statuses;
    if (setting.isEmpty() && running.size() > 1)
        for (const QString &name : running)
            statuses << MusicPlayer(bus, name).playbackStatus();
    return choosePlayer(running, statuses, setting);
}

bool MusicPlayer::isRunning() const {
    return bus_.interface() && bus_.interface()->isServiceRegistered(busName_).value();
}

QVariant MusicPlayer::property(const char *interface, const char *name) const {
    QDBusMessage call = QDBusMessage::createMethodCall(busName_, QLatin1String(kPath),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QString::fromLatin1(interface) << QString::fromLatin1(name);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString MusicPlayer::playbackStatus() const { return property(kPlayer, "PlaybackStatus").toString(); }
QString MusicPlayer::identity() const { return property(kRoot, "Identity").toString(); }
QString MusicPlayer::desktopEntry() const { return property(kRoot, "DesktopEntry").toString(); }

QVariantMap MusicPlayer::metadata() const {
    const QVariant value = property(kPlayer, "Metadata");
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    return value.toMap();
}

uint MusicPlayer::processId() const {
    if (!bus_.interface())
        return 0;
    const QDBusReply<uint> pid = bus_.interface()->servicePid(busName_);
    return pid.isValid() ? pid.value() : 0;
}

bool MusicPlayer::raise() const {
    QDBusMessage call = QDBusMessage::createMethodCall(busName_, QLatin1String(kPath), QLatin1String(kRoot),
                                                       QStringLiteral("Raise"));
    return bus_.call(call, QDBus::Block, kTimeoutMs).type() == QDBusMessage::ReplyMessage;
}
