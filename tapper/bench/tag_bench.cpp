// Writing a tempo into MP3 files (ID3v2.3): a five-minute track and a track of 1 GB. The tempo
// tag writer copies the file beside it, writes the tag, flushes the copy to disk and renames
// it into place; against `ffmpeg -c copy -metadata TBPM=...` into a new file renamed into
// place, which a user could use instead (it does not flush). Each write runs in a process of
// its own, so that its peak memory (maximum resident set) is measured with its time. Best of
// several runs each, after a warm-up run of both. Prints "tempo-store ratio R" last (the
// five-minute track's times).
#include "TempoTagWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Measure {
    double ms = 1e30;
    long maxRssKb = 0;
    bool ok = true;
};

// Runs `child` in a forked process: its time, and its peak memory from the kernel.
Measure inChild(const std::function<int()> &child) {
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    struct rusage usage {};
    Measure m;
    m.ok = pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.ms = double(t.nsecsElapsed()) / 1e6;
    m.maxRssKb = usage.ru_maxrss;
    return m;
}

void keepBest(Measure *best, const Measure &m) {
    best->ok = best->ok && m.ok;
    best->ms = std::min(best->ms, m.ms);
    best->maxRssKb = std::max(best->maxRssKb, m.maxRssKb);
}

bool ffmpegRun(const QString &in, const QString &tmp, int bpm) {
    const QByteArray inName = QFile::encodeName(in), tmpName = QFile::encodeName(tmp);
    const QByteArray tbpm = "TBPM=" + QByteArray::number(bpm);
    const char *args[] = {"ffmpeg", "-v", "error", "-y", "-i", inName.constData(), "-map", "0", "-c", "copy",
                          "-id3v2_version", "3", "-metadata", tbpm.constData(), tmpName.constData(), nullptr};
    ::execvp("ffmpeg", const_cast<char *const *>(args));
    return false;
}

// A track of at least `bytes`: the five-minute track's tag and its MPEG frames, repeated.
bool makeBig(const QString &from, const QString &to, qint64 bytes) {
    if (QFile(to).size() >= bytes)
        return true;
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray d = in.readAll();
    const qsizetype tag = d.startsWith("ID3") ? 10 + (qsizetype(d[6]) << 21 | qsizetype(d[7]) << 14 | qsizetype(d[8]) << 7 | qsizetype(d[9])) : 0;
    const QByteArray frames = d.mid(tag);
    out.write(d.left(tag));
    while (out.size() < bytes)
        if (out.write(frames) != frames.size())
            return false;
    return true;
}

// The tag writer and ffmpeg on one track: best time, peak memory.
bool measure(const QString &work, const QString &label, const QString &ours, int runs, Measure *tw, Measure *ff) {
    const QString theirs = work + "/tempo-ffmpeg-" + label + ".mp3", tmp = work + "/tempo-ffmpeg.tmp.mp3";
    QFile::remove(theirs);
    if (!QFile::copy(ours, theirs))
        return false;
    for (int run = 0; run <= runs; ++run) {
        const int bpm = 100 + run;
        const Measure t = inChild([&] {
            QString error;
            if (TempoTagWriter::write(ours, bpm, &error))
                return 0;
            std::fprintf(stderr, "tag writer: %s\n", qPrintable(error));
            return 1;
        });
        const Measure f = inChild([&] { return ffmpegRun(theirs, tmp, bpm) ? 0 : 1; });
        if (!f.ok || std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(theirs).constData()) != 0)
            return false;
        if (run > 0) {  // the first run warms the page cache
            keepBest(tw, t);
            keepBest(ff, f);
        } else if (!t.ok) {
            return false;
        }
    }
    QFile::remove(theirs);
    std::printf("%s (%lld bytes): tag writer %.1f ms, peak %.1f MB; ffmpeg %.1f ms, peak %.1f MB (best of %d)\n",
                qPrintable(label), static_cast<long long>(QFile(ours).size()), tw->ms, double(tw->maxRssKb) / 1024.0,
                ff->ms, double(ff->maxRssKb) / 1024.0, runs);
    std::fflush(stdout);
    return tw->ok && ff->ok;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tag_bench WORK_FOLDER\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const QString ours = work + "/tempo-ours.mp3", big = work + "/tempo-1g.mp3";
    if (!QFile::exists(ours)) {
        const int rc = QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=220:d=300", "-b:a",
                                                    "128k", "-id3v2_version", "3", "-metadata", "title=Bench", ours});
        if (rc != 0) {
            std::fprintf(stderr, "cannot make the track with ffmpeg\n");
            return 1;
        }
    }
    if (!makeBig(ours, big, qint64(1) << 30)) {
        std::fprintf(stderr, "cannot make the 1 GB track\n");
        return 1;
    }
    Measure tw, ff, bigTw, bigFf;
    if (!measure(work, "five minutes", ours, 5, &tw, &ff) || !measure(work, "1 GB", big, 3, &bigTw, &bigFf)) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("tempo-store 1 GB: peak memory %.1f MB (goal at most 64 MB), %.3f of ffmpeg's time\n",
                double(bigTw.maxRssKb) / 1024.0, bigTw.ms / bigFf.ms);
    std::printf("tempo-store ratio %.3f\n", tw.ms / ff.ms);
    return bigTw.maxRssKb <= 64 * 1024 ? 0 : 1;
}
