#pragma once
// installtool's reply: an error is written on standard output between "<INSTALL_ERROR>" and
// "</INSTALL_ERROR>"; output outside the frame is ignored; no frame means success. What a script
// run by the tool wrote comes back in a second frame, "<SCRIPT_OUTPUT>" base64 "</SCRIPT_OUTPUT>",
// so nothing the script prints can pass for the tool's own words. Only the tool writes on this
// pipe: the scripts it runs never get it.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The framed form of an error text, as the tool writes it (UTF-8).
QByteArray frameToolError(const QString &error);

// The error text inside the first complete frame of the tool's whole output (UTF-8), or nothing
// when there is no complete frame.
std::optional<QString> toolReplyError(const QByteArray &output);

// A line for the install log about what the tool changed of the package's choices, framed
// "<INSTALL_NOTE>" base64 "</INSTALL_NOTE>"; the tool may write several.
QByteArray frameToolNote(const QString &note);
// Every note in the tool's whole output, in order.
QStringList toolReplyNotes(const QByteArray &output);

// The framed form of a script's output, as the tool writes it.
QByteArray frameScriptOutput(const QByteArray &output);

// The script output carried in the tool's whole output ("" when there is none).
QByteArray toolReplyScriptOutput(const QByteArray &output);
