#pragma once

#include <QDBusConnection>
#include <QObject>

// One Pulsewick per session: the first copy owns a well-known name on the session bus;
// a copy started later asks it to re-open (start or raise the player) and ends.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.soundrake.Pulsewick")
public:
    static constexpr const char *kService = "io.github.soundrake.Pulsewick";

    explicit SingleInstance(QDBusConnection bus, QObject *parent = nullptr);
    // True when this copy now owns the name; false when another copy does (or no bus).
    bool claim();
    // Asks the copy that owns the name to re-open; true when it answered.
    bool handOver();

public slots:
    Q_SCRIPTABLE void Reopen();

signals:
    void reopenRequested();

private:
    QDBusConnection bus_;
};
