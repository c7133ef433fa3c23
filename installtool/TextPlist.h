#pragma once
// Old-style text property lists: the form in which the installer hands a request to installtool
// as the tool's one command-line argument. A small writer and a strict parser of our own.
//
// Values are strings (QString), arrays (QVariantList) and dictionaries (QVariantMap with string
// keys). The writer also takes numbers and booleans and writes them as strings ("1", "0" for
// booleans); readers of a request convert them back. Strings are always quoted on output, with
// \\ \" \n \t \r and \UXXXX escapes, so any text survives a round trip.
#include <QString>
#include <QVariant>

#include <optional>

// Deepest nesting of arrays and dictionaries the parser accepts.
inline constexpr int kTextPlistMaxDepth = 16;
// Longest text the parser accepts, in UTF-16 units. A request travels as one argument of a
// process, which Linux limits to 128 KiB.
inline constexpr qsizetype kTextPlistMaxLength = 128 * 1024 - 1;

// The text form of a value: strings, numbers and booleans, QVariantList, QVariantMap.
QString writeTextPlist(const QVariant &value);

// The value of a whole text property list, or nothing with `error` set (when given) for text that
// does not parse, nests too deeply, is too long, or has anything but white space or comments
// after the value.
std::optional<QVariant> parseTextPlist(const QString &text, QString *error = nullptr);
