#pragma once

#include <QString>
#include <QStringList>

// Starts a program by its desktop entry file name ("vlc.desktop"), looked up in the XDG
// application folders, from its Exec line without field codes.
class DesktopEntry {
public:
    // The file of the entry, or empty.
    static QString find(const QString &name);
    // The command of an entry's text: the Exec key of [Desktop Entry], split into
    // arguments, field codes (%f %U ...) removed, "%%" read as "%". Empty when none.
    static QStringList command(const QString &text);
    static bool launch(const QString &name, QString *error);
};
