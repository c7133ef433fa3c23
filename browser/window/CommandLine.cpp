#include "CommandLine.h"

#include "AnalysisCommand.h"
#include "AudioKit.h"
#include "FileAccess.h"
#include "InfoTexts.h"
#include "SeekerCommand.h"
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
    "usage: Soundrake [--info PATH...] [--rewrite-rate FACTOR PATH] [--reset-rate PATH]"
    " [--scan DIR [--deep] [--filter TEXT] [--in-paths]] [--waveform PATH [--width N]] [--tempo PATH...]"
    " [--analyze DIR...] [--similar FILE [--count N]]";
const char *kHeaderFailed = "Unable to write the file header.  Is the file locked?  Check permissions.";

int usage(QIODevice &err) {
    err.write(QByteArray(kUsage) + "\n");
    return 2;
}


// Writes "Soundrake: PATH: reason" with the path escaped as on standard output.
void reportPath(QIODevice &err, const QString &path, const QByteArray &reason) {
    err.write("Soundrake: " + SrkUtils::lineSafePath(path) + ": " + reason + "\n");
}

}  // namespace

int runSoundrakeCommand(const QStringList &args, QIODevice &out, QIODevice &err) {
    if (args.isEmpty())
        return usage(err);
    const QString command = args.first();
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
            if (args[i] == QLatin1String("--width") && i + 1 < args.size()) {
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
        WaveformOverview overview;
        std::string reason;
        if (!WaveformOverview::compute(SrkUtils::nativePath(path), uint32_t(width), &overview, &reason)) {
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
            TempoEstimate tempo;
            std::string reason;
            if (!detectTempo(SrkUtils::nativePath(args[i]), &tempo, &reason)) {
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
