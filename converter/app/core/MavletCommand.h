#pragma once
// Mavlet's command line for batch work, answered without a window or a display:
//   --convert [--bitrate N] [--samplerate N] [--quality low|medium|high] [--channels 1|2]
//             [--dest DIR] [--flat] [--delete-source] [--update-library] [--jobs N] PATH...
//   --dump-tags FILE
//   --help, --version
// --convert runs the same action queue and conversion task as the window and prints one
// tab-separated line per item: "converted SOURCE RESULT", "skipped SOURCE REASON" or
// "failed SOURCE TEXT" (names escaped \n, \t, \\, and bytes that are not UTF-8 as \xHH). Exit 0
// when every item converted or was skipped by rule, 1 otherwise, 2 for bad arguments, 128 + the
// signal's number when SIGINT, SIGTERM or SIGHUP ended it. Arguments are file-system bytes.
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
    std::optional<bool> skipAAC;   // skip AAC sources (default: the preference, as in the window)
    std::optional<int> jobs;   // files converted at once (default: the preference, else the cores)
    std::vector<std::string> paths;
};

// Parses the arguments after "--convert"; false with a reason for bad arguments.
bool ParseConvertArguments(const std::vector<std::string> &args, CConvertOptions *options, QString *why);

// A name as the command line prints it: \n, \t and \\ escaped, and each byte that is not part of
// a valid UTF-8 sequence as \xHH, so that every line is text and every name can be recovered.
std::string MavEscapeName(const std::string &name);

// Whether the arguments are answered on the terminal: the first one is --convert, --dump-tags,
// --help, -h or --version, or an option (before "--") is neither Mavlet's nor Qt's, which is
// then refused without a window.
bool IsMavletCommand(int argc, char **argv);
// Runs the command; args without the program's name. Needs a QCoreApplication.
int RunMavletCommand(const std::vector<std::string> &args, QTextStream &out, QTextStream &err);
int RunMavletCommand(const QStringList &args, QTextStream &out, QTextStream &err);   // UTF-8 names
// The documents of the window's command line: every argument, except that before a "--" an
// argument starting with "--" is an option, and none is known there: false with it in *bad.
bool DocumentArguments(const std::vector<std::string> &args, std::vector<std::string> *documents, std::string *bad);
// Prints the usage to err, with the reason first when given; returns 2.
int MavletUsage(QTextStream &err, const QString &why = {});
