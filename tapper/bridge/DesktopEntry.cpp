#include "DesktopEntry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

QString DesktopEntry::find(const QString &name) {
    if (name.contains(QLatin1Char('/')))
        return QFile::exists(name) ? name : QString();
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name);
}

QStringList DesktopEntry::command(const QString &text) {
    bool inEntry = false;
    QString exec;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec")) {
                exec = line.mid(eq + 1).trimmed();
                break;
            }
        }
    }
    QStringList args;
    for (const QString &arg : QProcess::splitCommand(exec)) {
        // "%%" is a percent sign; any other "%X" is a field code, of which none is filled in
        // (no files or addresses are passed); an argument that was only a field code goes.
        QString kept;
        bool hadCode = false;
        for (qsizetype k = 0; k < arg.size(); ++k) {
            if (arg[k] != QLatin1Char('%') || k + 1 == arg.size()) {
                kept += arg[k];
            } else if (arg[++k] == QLatin1Char('%')) {
                kept += QLatin1Char('%');
            } else {
                hadCode = true;
            }
        }
        if (!(hadCode && kept.isEmpty()))
            args << kept;
    }
    return args;
}

bool DesktopEntry::launch(const QString &name, QString *error) {
    const QString file = find(name);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no desktop entry %1").arg(name);
        return false;
    }
    QStringList args = command(QString::fromUtf8(f.readAll()));
    if (args.isEmpty()) {
        *error = QStringLiteral("the desktop entry %1 has no command").arg(name);
        return false;
    }
    QProcess process;
    process.setProgram(args.takeFirst());
    process.setArguments(args);
    // The player's messages are its own, not lines of ours.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const QString program = process.program();
    if (!process.startDetached()) {
        *error = QStringLiteral("cannot start %1").arg(program);
        return false;
    }
    return true;
}
