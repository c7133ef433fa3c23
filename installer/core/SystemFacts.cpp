#include "SystemFacts.h"

#include <QFile>
#include <QNetworkInformation>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cstdio>
#include <grp.h>
#include <unistd.h>

SystemFacts &SystemFacts::current() {
    static SystemFacts facts;
    return facts;
}

std::vector<gid_t> SystemFacts::groups() const {
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> list(size_t(n > 0 ? n : 0));
    if (n > 0 && getgroups(n, list.data()) != n)
        list.clear();
    list.push_back(getgid());
    return list;
}

uid_t SystemFacts::realUser() const { return getuid(); }
gid_t SystemFacts::realGroup() const { return getgid(); }

std::vector<gid_t> SystemFacts::adminGroups() const {
    std::vector<gid_t> ids;
    for (const char *name : {"sudo", "wheel"}) {
        if (const group *g = getgrnam(name))
            ids.push_back(g->gr_gid);
    }
    return ids;
}

QString SystemFacts::systemVersion() const {
    QFile debian(QStringLiteral("/etc/debian_version"));
    if (debian.open(QIODevice::ReadOnly)) {
        const QString v = QString::fromUtf8(debian.readLine(256)).trimmed();
        if (parseVersion(v))
            return v;
    }
    QFile osRelease(QStringLiteral("/etc/os-release"));
    if (osRelease.open(QIODevice::ReadOnly)) {
        while (!osRelease.atEnd()) {
            QString line = QString::fromUtf8(osRelease.readLine(4096)).trimmed();
            if (line.startsWith(QLatin1String("VERSION_ID="))) {
                line = line.mid(11);
                line.remove(QLatin1Char('"'));
                line.remove(QLatin1Char('\''));
                return line;
            }
        }
    }
    return {};
}

quint64 SystemFacts::freeBytes(const QString &path) const {
    const QStorageInfo info(path);
    return info.isValid() ? quint64(info.bytesAvailable()) : 0;
}

QString SystemFacts::volumeDisplayName(const QString &path) const {
    const QStorageInfo info(path);
    const QString name = info.displayName();
    return name.isEmpty() ? path : name;
}

bool SystemFacts::internetAvailable() const {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability) ||
        !QNetworkInformation::instance()) {
        std::printf("no connection flags returned\n");
        return false;
    }
    const auto reachability = QNetworkInformation::instance()->reachability();
    const char *name = "Unknown";
    switch (reachability) {
    case QNetworkInformation::Reachability::Online: name = "Online"; break;
    case QNetworkInformation::Reachability::Site: name = "Site"; break;
    case QNetworkInformation::Reachability::Local: name = "Local"; break;
    case QNetworkInformation::Reachability::Disconnected: name = "Disconnected"; break;
    default: break;
    }
    std::printf("Network reachability: %s (%s)\n", name,
                qPrintable(QNetworkInformation::instance()->backendName()));
    std::fflush(stdout);
    return reachability == QNetworkInformation::Reachability::Online;
}

bool isAdministrator(uid_t user, const std::vector<gid_t> &groups, const std::vector<gid_t> &adminGroups) {
    if (user == 0)
        return true;
    for (gid_t g : groups) {
        for (gid_t a : adminGroups) {
            if (g == a)
                return true;
        }
    }
    return false;
}

std::optional<std::vector<unsigned>> parseVersion(const QString &version) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)*)"));
    const QRegularExpressionMatch m = pattern.match(version);
    if (!m.hasMatch())
        return std::nullopt;
    std::vector<unsigned> parts;
    for (const QString &part : m.captured(1).split(QLatin1Char('.'))) {
        bool ok = false;
        const unsigned value = part.toUInt(&ok);
        if (!ok)
            return std::nullopt;  // more digits than a number holds
        parts.push_back(value);
    }
    return parts;
}

bool systemIsOlderThan(const QString &systemVersion, const QString &minimumOS) {
    if (minimumOS.isEmpty())
        return false;
    const auto system = parseVersion(systemVersion);
    const auto minimum = parseVersion(minimumOS);
    if (!system || !minimum)
        return false;
    const size_t n = std::max(system->size(), minimum->size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned have = i < system->size() ? (*system)[i] : 0;
        const unsigned want = i < minimum->size() ? (*minimum)[i] : 0;
        if (have != want)
            return have < want;
    }
    return false;
}

QString formatDiskSpace(quint64 bytes) {
    const quint64 hundredthsGB = (bytes >> 30) * 100 + ((bytes & ((quint64(1) << 30) - 1)) * 100 >> 30);
    if (hundredthsGB >= 100)
        return QStringLiteral("%1.%2 GB").arg(hundredthsGB / 100).arg(hundredthsGB % 100, 2, 10, QLatin1Char('0'));
    if (bytes < (quint64(1) << 20))
        return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    const quint64 tenthsMB = bytes * 10 / (quint64(1) << 20);
    return QStringLiteral("%1.%2 MB").arg(tenthsMB / 10).arg(tenthsMB % 10);
}
