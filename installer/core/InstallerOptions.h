#pragma once
// The installer's command line:
//   installer [--package DIR]
//   installer --unattended [--package DIR] [--volume PATH] [--accept-license] [--replace]
#include <QString>
#include <QStringList>

#include <optional>

struct InstallerOptions {
    QString packagePath;       // "" : the folder of the running program
    bool unattended = false;
    QString volume;            // "" : "/"
    bool acceptLicense = false;
    bool replace = false;
    bool help = false;         // --help or -h: print the help and end
    bool version = false;      // --version: print the version and end

    // Nothing, with `error`, for an unknown option or a missing value. `arguments` excludes the
    // program name.
    static std::optional<InstallerOptions> parse(const QStringList &arguments, QString *error = nullptr);
    static QString usage();
    static QString helpText(); // the usage, then what the options do

};

// Exit statuses of an unattended run.
enum UnattendedExit : int {
    kExitInstalled = 0,       // everything installed
    kExitFailed = 1,          // a request, the exit script or the authorization failed
    kExitBadArguments = 2,    // bad arguments, missing or unreadable install script
    kExitRefused = 3,         // refused before installing (checks, volume, launch script, licence)
};
