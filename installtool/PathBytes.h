#pragma once
// File names are bytes; most are UTF-8, some are not (an archive from another system, an old
// disk). Paths are carried as QString with every byte that is not part of valid UTF-8 kept as a
// lone surrogate U+DC80..U+DCFF, so that two different names never become one and the exact
// bytes come back. QFile::encodeName would turn those bytes into replacement characters.
#include <QByteArray>
#include <QString>

// The path for the bytes of a name.
QString pathFromBytes(const QByteArray &bytes);
// The bytes of a path made by pathFromBytes (other text is written as UTF-8).
QByteArray pathToBytes(const QString &path);
// Whether the path holds bytes that are not UTF-8.
bool pathHasRawBytes(const QString &path);
// The path for one line of a log or of a program's output: control characters as \n, \r, \t or
// \xNN, and bytes that are not UTF-8 as \xNN, so that a name cannot start a line of its own.
QString printablePath(const QString &path);
