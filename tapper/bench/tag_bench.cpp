// Writing a tempo into a five-minute MP3 (ID3v2.3) with the tempo tag writer, which copies the
// file beside it, writes the tag, flushes the copy to disk and renames it into place, against
// `ffmpeg -c copy -metadata TBPM=...` into a new file renamed into place, which a user could
// use instead (it does not flush). Best of several runs each, after a warm-up run of both.
// Prints "tempo-store ratio R" last.
#include "TempoTagWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
constexpr int kRuns = 5;

double timed(const std::function<bool()> &run, bool *ok) {
    QElapsedTimer t;
    t.start();
    *ok = run() && *ok;
    return double(t.nsecsElapsed()) / 1e6;
}
}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tag_bench WORK_FOLDER\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const QString ours = work + "/tempo-ours.mp3", theirs = work + "/tempo-ffmpeg.mp3";
    const QString tmp = work + "/tempo-ffmpeg.tmp.mp3";
    if (!QFile::exists(ours)) {
        const int rc = QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=220:d=300", "-b:a",
                                                    "128k", "-id3v2_version", "3", "-metadata", "title=Bench", ours});
        if (rc != 0) {
            std::fprintf(stderr, "cannot make the track with ffmpeg\n");
            return 1;
        }
    }
    QFile::remove(theirs);
    QFile::copy(ours, theirs);

    bool ok = true;
    double best = 1e30, bestFf = 1e30;
    for (int run = 0; run <= kRuns; ++run) {
        const int bpm = 100 + run;
        QString error;
        const double t = timed([&] { return TempoTagWriter::write(ours, bpm, &error); }, &ok);
        const double f = timed(
            [&] {
                return QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", theirs, "-map", "0", "-c", "copy",
                                                    "-id3v2_version", "3", "-metadata", QString("TBPM=%1").arg(bpm),
                                                    tmp}) == 0 &&
                       std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(theirs).constData()) == 0;
            },
            &ok);
        if (!error.isEmpty())
            std::fprintf(stderr, "tag writer: %s\n", qPrintable(error));
        if (run > 0) {  // the first run warms the page cache
            best = std::min(best, t);
            bestFf = std::min(bestFf, f);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("tag writer %.1f ms, ffmpeg %.1f ms (best of %d, %lld bytes)\n", best, bestFf, kRuns,
                static_cast<long long>(QFile(ours).size()));
    std::printf("tempo-store ratio %.3f\n", best / bestFf);
    return 0;
}
