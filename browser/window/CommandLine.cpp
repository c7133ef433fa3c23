#include "CommandLine.h"

#include "AnalysisCommand.h"
#include "AudioKit.h"
#include "FileAccess.h"
#include "InfoTexts.h"
#include "SeekerCommand.h"
#include "SrkProgramInfo.h"
#include "SrkUtils.h"
#include "TempoDetection.h"
#include "WaveformOverview.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {
const char *kUsage =
    "usage: Soundrake [FOLDER|FILE]\n"
    "       Soundrake [--info PATH...] [--rewrite-rate FACTOR PATH] [--reset-rate PATH]"
    " [--scan DIR [--deep] [--filter TEXT] [--in-paths]] [--waveform PATH [--width N]] [--tempo PATH...]"
    " [--analyze DIR...] [--similar FILE [--count N]]\n"
    "       Soundrake --help | --version";
const char *kHelp =
    "Soundrake browses and auditions libraries of audio samples and loops.\n"
    "\n"
    "Without options it opens the browser window, on FOLDER (or on the folder of FILE) when one is\n"
    "given. With one of these options it answers without a window:\n"
    "\n"
    "  --info PATH...              one line per path: path, playable|not-playable, sample rate,\n"
    "                              channels, bits, container and audio bytes, separated by tabs\n"
    "  --rewrite-rate FACTOR PATH  declare the current sample rate times FACTOR in the file header\n"
    "  --reset-rate PATH           declare 44100 Hz in the file header\n"
    "  --scan DIR                  the Seeker's list of the playable files under DIR\n"
    "    --deep                    decode each file to check it plays\n"
    "    --filter TEXT             only the files whose name (with --in-paths: path) holds TEXT;\n"
    "                              terms filter by the analysis index: bpm:120-128, len:<2s,\n"
    "                              loud:>-14 (LUFS), is:loop, is:oneshot\n"
    "  --waveform PATH             the waveform overview: lines of \"min max\", each from -1 to 1\n"
    "    --width N                 N lines (default 800)\n"
    "  --tempo PATH...             one line per path: the path, a tab and the detected tempo\n"
    "                              (0.0: no beat found)\n"
    "  --analyze DIR...            analyse every audio file below each DIR into the analysis index\n"
    "                              (progress on standard error, a summary line at the end)\n"
    "  --similar FILE              the indexed files that sound nearest to FILE, nearest first:\n"
    "                              one \"path<TAB>distance\" line each (FILE is analysed first\n"
    "                              when the index does not know it)\n"
    "    --count N                 N files (default 10)\n"
    "  -h, --help                  print this help\n"
    "  --version                   print the version\n"
    "\n"
    "Paths are printed as the bytes of their names, one per line; a newline, a tab and a backslash\n"
    "in a name are written \\n, \\t and \\\\.\n"
    "\n"
    "Exit status: 0 on success, 1 when a path does not exist, a folder cannot be read or a header\n"
    "is not rewritten (the reason follows on standard error), 2 for bad arguments.\n"
    "\n"
    "Settings are kept in $XDG_CONFIG_HOME/Soundrake/Soundrake.ini, the saved scan and the default\n"
    "favorites folder and the analysis index in $XDG_DATA_HOME/Soundrake. Set SRK_TRACE=1 to trace the work on standard\n"
    "error.";
const char *kHeaderFailed = "Unable to write the file header.  Is the file locked?  Check permissions.";

int usage(QIODevice &err) {
    err.write(QByteArray(kUsage) + "\n");
    return 2;
}


// Writes "Soundrake: PATH: reason" with the path escaped as on standard output.
void reportPath(QIODevice &err, const QString &path, const QByteArray &reason) {
    err.write("Soundrake: " + SrkUtils::lineSafePath(path) + ": " + reason + "\n");
}

// Why path cannot be read as a file, or an empty text when it can be opened as one: the
// system's reason for a missing or unreadable path, and what it is when it is no file.
QByteArray unreadableFileReason(const std::string &native) {
    srk::RegularFile file;
    if (srk::openRegularFile(native, &file))
        return {};
    const int error = errno;
    struct stat st;
    if (error != EINVAL || !srk::statPath(native, &st))
        return std::strerror(error);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(st.st_mode))
        return "a named pipe, not a file";
    if (S_ISSOCK(st.st_mode))
        return "a socket, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device, not a file";
    return "not a regular file";
}

}  // namespace

int runSoundrakeCommand(const QStringList &args, QIODevice &out, QIODevice &err) {
    if (args.isEmpty())
        return usage(err);
    const QString command = args.first();
    if ((command == QLatin1String("--help") || command == QLatin1String("-h")) && args.size() == 1) {
        out.write(QByteArray(kUsage) + "\n\n" + kHelp + "\n");
        return 0;
    }
    if (command == QLatin1String("--version") && args.size() == 1) {
        out.write(QByteArray::fromStdString(SrkProgram::versionText("Soundrake")));
        return 0;
    }
    if (command == QLatin1String("--info")) {
        if (args.size() < 2)
            return usage(err);
        int status = 0;
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString &path = args[i];
            const std::string native = SrkUtils::nativePath(path);
            double sr = 0;
            uint32_t channels = 0, bits = 0, format = 0;
            int64_t bytes = 0;
            AudioKit::getAudioFileInfo(native, &sr, &channels, &bits, &format, &bytes);
            // Only a file can be played: a missing path, a folder or a pipe named like audio
            // is not playable, whatever its name says.
            struct stat st;
            const bool exists = srk::statPath(native, &st);
            if (!exists) {
                reportPath(err, path, std::strerror(errno));
                status = 1;
            }
            const bool playable = exists && S_ISREG(st.st_mode) && AudioKit::canPlayFile(native, false);
            out.write(SrkUtils::lineSafePath(path));
            out.write(QStringLiteral("\t%1\t%2\t%3\t%4\t%5\t%6\n")
                          .arg(playable ? QStringLiteral("playable") : QStringLiteral("not-playable"))
                          .arg(QString::asprintf("%.2f", sr))
                          .arg(channels)
                          .arg(bits)
                          .arg(format ? fourCharString(format) : QStringLiteral("0"))
                          .arg(qint64(bytes))
                          .toUtf8());
        }
        return status;
    }
    if (command == QLatin1String("--rewrite-rate") || command == QLatin1String("--reset-rate")) {
        const bool reset = command == QLatin1String("--reset-rate");
        if (args.size() != (reset ? 2 : 3))
            return usage(err);
        double factor = 1.0;
        if (!reset) {
            bool ok = false;
            factor = args[1].toDouble(&ok);
            if (!ok || !std::isfinite(factor) || factor <= 0.0) {
                err.write("Soundrake: the factor must be a positive number\n");
                return usage(err);
            }
        }
        const QString path = args.last();
        const std::string native = SrkUtils::nativePath(path);
        struct stat st;
        if (!srk::statPath(native, &st)) {
            reportPath(err, path, std::strerror(errno));
            return 1;
        }
        std::string reason;
        if (AudioKit::writeNewSampleRateHeaderInfo(native, factor, reset, &reason)) {
            err.write(QByteArray(kHeaderFailed) + "\n");
            if (!reason.empty())
                reportPath(err, path, QByteArray::fromStdString(reason));
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("--waveform")) {
        // The overview the window draws: one "min max" line per column.
        QString path;
        int width = 800;
        for (qsizetype i = 1; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--width")) {
                if (i + 1 >= args.size())
                    return usage(err);
                bool ok = false;
                width = args[++i].toInt(&ok);
                if (!ok || width < 1 || width > 1000000) {
                    err.write("Soundrake: the width must be a whole number from 1 to 1000000\n");
                    return usage(err);
                }
            } else if (path.isEmpty()) {
                path = args[i];
            } else {
                return usage(err);
            }
        }
        if (path.isEmpty())
            return usage(err);
        const std::string native = SrkUtils::nativePath(path);
        if (const QByteArray why = unreadableFileReason(native); !why.isEmpty()) {
            reportPath(err, path, why);
            return 1;
        }
        WaveformOverview overview;
        std::string reason;
        if (!WaveformOverview::compute(native, uint32_t(width), &overview, &reason)) {
            reportPath(err, path, QByteArray::fromStdString(reason));
            return 1;
        }
        QByteArray text;
        text.reserve(qsizetype(overview.columns.size()) * 20);
        char line[64];
        for (const WaveformColumn &c : overview.columns) {
            const int n = std::snprintf(line, sizeof line, "%.6f %.6f\n", double(c.min), double(c.max));
            text.append(line, n);
        }
        out.write(text);
        return 0;
    }
    if (command == QLatin1String("--tempo")) {
        if (args.size() < 2)
            return usage(err);
        int status = 0;
        for (qsizetype i = 1; i < args.size(); ++i) {
            const std::string native = SrkUtils::nativePath(args[i]);
            if (const QByteArray why = unreadableFileReason(native); !why.isEmpty()) {
                reportPath(err, args[i], why);
                status = 1;
                continue;
            }
            TempoEstimate tempo;
            std::string reason;
            if (!detectTempo(native, &tempo, &reason)) {
                reportPath(err, args[i], QByteArray::fromStdString(reason));
                status = 1;
                continue;
            }
            char value[64];
            std::snprintf(value, sizeof value, "\t%.1f\n", tempo.bpm);
            out.write(SrkUtils::lineSafePath(args[i]) + value);
        }
        return status;
    }
    if (command == QLatin1String("--scan"))
        return runSeekerScanCommand(args, out, err);
    if (command == QLatin1String("--analyze") || command == QLatin1String("--similar"))
        return runAnalysisCommand(args, out, err);
    return usage(err);
}
