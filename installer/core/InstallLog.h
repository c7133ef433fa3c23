#pragma once
// The install log: "NAME log" in $XDG_STATE_HOME/installer (else ~/.local/state/installer),
// UTF-8, one line feed after every entry, appended to and never truncated.
#include <QDateTime>
#include <QString>

class InstallLog {
public:
    // The folder of every installer's log (made when missing by open()).
    static QString directory();
    // "YYYY-MM-DD HH:MM:SS +HHMM" in local time.
    static QString formatDate(const QDateTime &when);

    // Opens the log of installer `name` in `directory`: writes the separator (a line feed and 43
    // hyphens) when the file exists, else creates it; then "Installation started on DATE" and
    // the name. Prints to standard output when it cannot create the file.
    void open(const QString &name, const QString &directory = InstallLog::directory());
    const QString &path() const { return path_; }
    // Appends text and a line feed; nothing when the file cannot be written.
    void append(const QString &text) const;

private:
    QString path_;
};
