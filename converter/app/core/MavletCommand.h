#pragma once
// Mavlet's command line for batch work, answered without a window or a display:
//   --convert [--bitrate N] [--samplerate N] [--quality low|medium|high] [--channels 1|2]
//             [--dest DIR] [--flat] [--delete-source] [--update-library] PATH...
//   --dump-tags FILE
// --convert runs the same action queue and conversion task as the window and prints one
// tab-separated line per item: "converted SOURCE RESULT", "skipped SOURCE REASON" or
// "failed SOURCE TEXT" (names escaped \n, \t, \\). Exit 0 when every item converted or was
// skipped by rule, 1 otherwise, 2 for bad arguments.
#include <QStringList>
#include <QTextStream>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CConvertOptions {
    std::optional<int16_t> bitRateItem, sampleRateItem, qualityItem, channelsItem;   // pop-up items
    std::optional<std::string> destination;
    bool flat = false;
    bool deleteSource = false;
    bool updateLibrary = false;
    std::vector<std::string> paths;
};

// Parses the arguments after "--convert"; false with a reason for bad arguments.
bool ParseConvertArguments(const QStringList &args, CConvertOptions *options, QString *why);

// A name as the command line prints it: \n, \t and \\ escaped.
std::string MavEscapeName(const std::string &name);

// Whether the arguments ask for a command-line mode (the first one is --convert or --dump-tags).
bool IsMavletCommand(int argc, char **argv);
// Runs the command; args without the program's name. Needs a QCoreApplication.
int RunMavletCommand(const QStringList &args, QTextStream &out, QTextStream &err);
