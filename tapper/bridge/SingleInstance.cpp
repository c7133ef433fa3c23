#include "SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

SingleInstance::SingleInstance(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus)) {}

bool SingleInstance::claim() {
    if (!bus_.isConnected() || !bus_.interface())
        return false;
    const auto reply = bus_.interface()->registerService(QLatin1String(kService), QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    return bus_.registerObject(QStringLiteral("/io/github/soundrake/Pulsewick"), this,
                               QDBusConnection::ExportScriptableSlots);
}

bool SingleInstance::handOver() {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QStringLiteral("/io/github/soundrake/Pulsewick"),
                                                       QLatin1String(kService), QStringLiteral("Reopen"));
    return bus_.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Reopen() { emit reopenRequested(); }
