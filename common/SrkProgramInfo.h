#pragma once
// What each program of the suite prints for --version, the licence line of its About box, and
// the options Qt takes for itself, so that a program can tell a wrong option from one of Qt's
// before it creates its QApplication (which needs a display).
#include "SrkVersion.h"

#include <cstring>
#include <string>

namespace SrkProgram {

// The About boxes' licence line.
inline constexpr const char *kLicenceLine =
    "Free software under the GNU General Public License, version 3 or later (GPL-3.0-or-later).";

// "NAME VERSION" and the licence, as --version prints them (the first line is the version).
inline std::string versionText(const char *program, const char *version = SRK_VERSION) {
    return std::string(program) + " " + version +
           "\nPart of the Soundrake suite " SRK_VERSION ".\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// How many arguments Qt's option at `arg` takes up: 0 when `arg` is not one of Qt's options,
// 1 for a switch, 2 for an option followed by its value. Qt accepts them with one dash or two.
inline int qtOptionLength(const char *arg) {
    if (arg[0] != '-')
        return 0;
    const char *name = arg[1] == '-' ? arg + 2 : arg + 1;
    static const char *const kWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                             "qwindowgeometry", "qwindowicon", "qwindowtitle", "display",
                                             "geometry", "style", "stylesheet", "session", "name", "title"};
    static const char *const kSwitches[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    for (const char *o : kWithValue)
        if (std::strcmp(name, o) == 0)
            return 2;
    for (const char *o : kSwitches)
        if (std::strcmp(name, o) == 0)
            return 1;
    // -style=fusion, -qmljsdebugger=port:1234
    for (const char *o : {"style=", "stylesheet=", "qmljsdebugger="})
        if (std::strncmp(name, o, std::strlen(o)) == 0)
            return 1;
    return 0;
}

}  // namespace SrkProgram
