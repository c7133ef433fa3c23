#pragma once
// The version list: an XML property list on the maker's web server whose root is a dictionary;
// the string under the program's name is the newest released version. No widgets, no network.
#include <QByteArray>
#include <QString>

namespace VersionList {

// The addresses this build was configured with, empty unless given to CMake: on Linux the
// package manager brings new versions, and an address that cannot answer is worse than none.
// Where the list is fetched from unless the "Version List Address" default names another;
// without either, "Check for New Version..." is not offered.
QString defaultAddress();
QString configuredDownloadPage();
// The maker's music page; without one, "Soundrake Music" is not offered.
QString musicPage();
// The list is a few hundred bytes; anything far larger is not a version list.
inline constexpr qsizetype kMaxListSize = 256 * 1024;

// The program's own version, compared with the list's entry as a plain string.
QString applicationVersion();

// The page a newer version is downloaded from: the configured one, else /download/ on the
// server of the list at `listAddress`; "" when there is neither.
QString downloadPage(const QString &listAddress);

enum class Outcome {
    UpToDate,      // the entry equals the running version
    Newer,         // the entry differs (the two are not ordered)
    Unreadable,    // not a property list, too large, nested, or its root is not a dictionary
    NoEntry,       // a dictionary without a string under the program's name
};

struct Result {
    Outcome outcome = Outcome::Unreadable;
    QString listed;  // the version under the program's name, when there is one
};

// Reads `data` (XML or binary property list) and compares its entry for `appName` with
// `runningVersion`.
Result compare(const QByteArray &data, const QString &appName, const QString &runningVersion);

}  // namespace VersionList
