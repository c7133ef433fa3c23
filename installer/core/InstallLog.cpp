#include "InstallLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

QString InstallLog::directory() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/installer");
}

QString InstallLog::formatDate(const QDateTime &when) {
    const int offset = when.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void InstallLog::open(const QString &name, const QString &directory) {
    path_ = directory + QLatin1Char('/') + name + QStringLiteral(" log");
    if (QFileInfo::exists(path_)) {
        append(QLatin1Char('\n') + QString(43, QLatin1Char('-')) + QLatin1Char('\n'));
    } else {
        QDir().mkpath(directory);
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly))
            std::printf("Created install log at %s\n", qPrintable(path_));
        else
            std::printf("Error creating install log at %s\n", qPrintable(path_));
        std::fflush(stdout);
    }
    append(QStringLiteral("Installation started on %1").arg(formatDate(QDateTime::currentDateTime())));
    append(name);
}

void InstallLog::append(const QString &text) const {
    if (path_.isEmpty())
        return;
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(text.toUtf8() + '\n');
}
