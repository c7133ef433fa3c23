#include "PlayerChoices.h"

#include "MusicPlayer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

namespace PlayerChoices {

bool isAudioPlayerEntry(const QString &text, QString *name) {
    bool inEntry = false;
    QString type, categories, mime, localName;
    bool hidden = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inEntry || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Categories"))
            categories = value;
        else if (key == QLatin1String("MimeType"))
            mime = value;
        else if (key == QLatin1String("Name"))
            localName = value;
        else if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) && value == QLatin1String("true"))
            hidden = true;
    }
    const QStringList cats = categories.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const bool audio = mime.contains(QLatin1String("audio/")) ||
                       (cats.contains(QLatin1String("Player")) &&
                        (cats.contains(QLatin1String("Audio")) || cats.contains(QLatin1String("Music"))));
    if (type != QLatin1String("Application") || hidden || !audio || localName.isEmpty())
        return false;
    if (name)
        *name = localName;
    return true;
}

QString playerForEntry(const QString &file) {
    QString base = file;
    if (base.endsWith(QLatin1String(".desktop")))
        base.chop(8);
    base = base.section(QLatin1Char('.'), -1).toLower();
    static const QRegularExpression trailingDigits(QStringLiteral("\\d+$"));
    base.remove(trailingDigits);
    return base;
}

QList<Choice> list(const QList<Running> &running, const QList<Installed> &installed) {
    QList<Choice> out;
    out.append({QStringLiteral("Automatic: the only player running, or the one playing"), {}, {}});
    QSet<QString> entriesTaken;
    const qsizetype prefix = qsizetype(strlen(MusicPlayer::kPrefix));
    for (const Running &r : running) {
        // "mpv.instance123" is followed as "mpv": the next start has another instance number.
        const QString suffix = r.busName.mid(prefix).section(QLatin1String(".instance"), 0, 0);
        QString entry;
        for (const Installed &i : installed)
            if (!r.desktopEntry.isEmpty() && i.file == r.desktopEntry + QStringLiteral(".desktop"))
                entry = i.file;
        entriesTaken.insert(entry);
        const QString name = r.identity.isEmpty() ? suffix : r.identity;
        out.append({QStringLiteral("%1 (running)").arg(name), suffix, entry});
    }
    for (const Installed &i : installed)
        if (!entriesTaken.contains(i.file))
            out.append({i.name, playerForEntry(i.file), i.file});
    return out;
}

QList<Running> running(const QDBusConnection &bus) {
    QList<Running> out;
    for (const QString &name : MusicPlayer::runningPlayers(bus)) {
        MusicPlayer mp(bus, name);
        out.append({name, mp.identity(), mp.desktopEntry()});
    }
    return out;
}

QList<Installed> installed() {
    QList<Installed> out;
    QSet<QString> seen;
    // The first folder that has an entry of a name is the one that counts.
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            if (seen.contains(file))
                continue;
            seen.insert(file);
            QFile f(QDir(folder).filePath(file));
            if (f.size() > 1 << 20 || !f.open(QIODevice::ReadOnly))
                continue;
            QString name;
            if (isAudioPlayerEntry(QString::fromUtf8(f.readAll()), &name))
                out.append({file, name});
        }
    }
    std::sort(out.begin(), out.end(), [](const Installed &a, const Installed &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return out;
}

}  // namespace PlayerChoices
