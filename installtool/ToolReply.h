#pragma once
// installtool's reply: an error is written on standard output between "<INSTALL_ERROR>" and
// "</INSTALL_ERROR>"; output outside the frame is ignored; no frame means success.
#include <QByteArray>
#include <QString>

#include <optional>

// The framed form of an error text, as the tool writes it (UTF-8).
QByteArray frameToolError(const QString &error);

// The error text inside the first complete frame of the tool's whole output (UTF-8), or nothing
// when there is no complete frame.
std::optional<QString> toolReplyError(const QByteArray &output);
