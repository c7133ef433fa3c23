#include "AnalysisCommand.h"

#include "AnalysisRun.h"
#include "AnalysisStore.h"
#include "FileAccess.h"
#include "NeighbourIndex.h"
#include "SeekerScan.h"
#include "SeekerSoundFilter.h"
#include "SrkUtils.h"


#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace srk::analysis;

namespace {

const char *kUsage = "usage: Soundrake --analyze DIR... | --similar FILE [--count N]\n";

int usage(QIODevice &err) {
    err.write(kUsage);
    return 2;
}

void reportPath(QIODevice &err, const QString &path, const QByteArray &reason) {
    err.write("Soundrake: " + SrkUtils::lineSafePath(path) + ": " + reason + "\n");
}

// A folder that can be listed, or the reason it cannot.
const char *folderProblem(const std::string &native) {
    struct stat st;
    if (!srk::statPath(native, &st)) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    const srk::UniqueFd dir(srk::openPath(native, O_RDONLY | O_DIRECTORY));
    return dir.valid() ? nullptr : std::strerror(errno);
}

// Ctrl-C and SIGTERM stop the run between files; what was stored stays.
std::atomic<AnalysisRun *> gRun{nullptr};
extern "C" void stopRun(int) {
    if (AnalysisRun *run = gRun.load()) run->cancel();
}

int analyze(const QStringList &dirs, QIODevice &err) {
    if (dirs.isEmpty()) return usage(err);
    int status = 0;
    std::vector<std::string> files, roots;
    for (const QString &dir : dirs) {
        const std::string native = SrkUtils::nativePath(dir);
        if (const char *problem = folderProblem(native)) {
            reportPath(err, dir, problem);
            status = 1;
            continue;
        }
        const std::optional<QStringList> list = seekerScan(dir, SeekerScanOptions{});
        if (!list) {
            reportPath(err, dir, "the folder could not be read");
            status = 1;
            continue;
        }
        roots.push_back(indexKey(native));
        for (const QString &path : *list) files.push_back(indexKey(SrkUtils::nativePath(path)));
    }
    const std::string folder = SrkUtils::nativePath(seekerAnalysisFolder());
    AnalysisRun run(folder, 0, 0);
    std::string error;
    if (!run.start(files, roots, &error)) {
        err.write("Soundrake: the analysis index cannot be opened: " + QByteArray::fromStdString(error) + "\n");
        return 1;
    }
    gRun = &run;
    struct sigaction action {}, oldInt {}, oldTerm {};
    action.sa_handler = stopRun;
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    auto lastReport = std::chrono::steady_clock::now();
    AnalysisProgress p = run.progress();
    while (!p.finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p = run.progress();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= std::chrono::seconds(2) && !p.finished) {
            lastReport = now;
            err.write(QStringLiteral("Soundrake: analysed %1 of %2 files\n").arg(p.done).arg(p.total).toUtf8());
        }
    }
    const bool stored = run.wait(&error);
    gRun = nullptr;
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    for (const auto &[path, reason] : run.failures())
        reportPath(err, SrkUtils::pathFromNative(path.c_str()), "not analysed: " + QByteArray::fromStdString(reason));
    if (!stored) {
        err.write("Soundrake: the analysis index could not be written: " + QByteArray::fromStdString(error) + "\n");
        return 1;
    }
    p = run.progress();
    const bool stopped = p.done < p.total;
    err.write(QStringLiteral("Soundrake: %1%2 files: %3 analysed now, %4 already in the index, %5 could not be analysed\n")
                  .arg(stopped ? QStringLiteral("stopped after ") : QString())
                  .arg(p.done)
                  .arg(p.analysed - p.failed)
                  .arg(p.done - p.analysed)
                  .arg(p.failed)
                  .toUtf8());
    return stopped ? 1 : status;
}

int similar(const QStringList &args, QIODevice &out, QIODevice &err) {
    QString file;
    int count = 10;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--count")) {
            if (i + 1 >= args.size()) return usage(err);
            bool ok = false;
            count = args[++i].toInt(&ok);
            if (!ok || count < 1 || count > 10000) {
                err.write("Soundrake: the count must be a whole number from 1 to 10000\n");
                return usage(err);
            }
        } else if (file.isEmpty() && !args[i].startsWith(QLatin1String("--"))) {
            file = args[i];
        } else {
            return usage(err);
        }
    }
    if (file.isEmpty()) return usage(err);
    const std::string native = SrkUtils::nativePath(file);
    struct stat st;
    if (!srk::statPath(native, &st)) {
        reportPath(err, file, std::strerror(errno));
        return 1;
    }
    const std::string folder = SrkUtils::nativePath(seekerAnalysisFolder());
    AnalysisStore store;
    std::string error;
    if (!store.open(storeFile(folder), &error)) {
        err.write("Soundrake: the analysis index cannot be opened: " + QByteArray::fromStdString(error) + "\n");
        return 1;
    }
    // The file as it is now: analysed (and indexed) first when the index does not know it.
    const std::string key = indexKey(native);
    FileStamp stamp{int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    uint64_t(st.st_dev), uint64_t(st.st_ino)};
    std::optional<StoredSound> row;
    if (S_ISREG(st.st_mode) && store.isCurrent(key, stamp)) row = store.find(key);
    if (!row) {
        StoredSound fresh;
        fresh.path = key;
        fresh.stamp = stamp;
        std::string reason = "not a regular file";
        fresh.analysed = S_ISREG(st.st_mode) && describeSound(native, &fresh.sound, &reason);
        if (!fresh.analysed) {
            reportPath(err, file, "not in the index and cannot be analysed: " + QByteArray::fromStdString(reason));
            return 1;
        }
        std::vector<StoredSound> rows{fresh};
        if (!store.put(rows, &error)) {
            err.write("Soundrake: the analysis index could not be written: " + QByteArray::fromStdString(error) + "\n");
            return 1;
        }
        row = rows.front();
    }
    if (!row->analysed) {
        reportPath(err, file, "cannot be analysed: " + QByteArray::fromStdString(row->error));
        return 1;
    }
    if (row->sound.silent) {
        reportPath(err, file, "silent: no sound to compare");
        return 1;
    }
    NeighbourIndex graph(neighbourFile(folder));
    const uint64_t before = store.generation();
    if (!graph.sync(store, &error)) {
        err.write("Soundrake: " + QByteArray::fromStdString(error) + "\n");
        return 1;
    }
    // What this run added is kept for the next (a failed save only costs time then).
    if (graph.generation() != before || graph.size() > 0) graph.save();
    QByteArray text;
    size_t want = size_t(count);
    // Files deleted since they were indexed are passed over (and leave the index).
    std::vector<std::string> gone;
    for (int round = 0; round < 4; ++round) {
        text.clear();
        int printed = 0;
        for (const Neighbour &n : graph.nearest(row->sound.timbre, want, row->id)) {
            const std::optional<StoredSound> hit = store.findId(n.id);
            if (!hit) continue;
            struct stat hs;
            if (!srk::statPath(hit->path, &hs)) {
                gone.push_back(hit->path);
                continue;
            }
            char distance[32];
            std::snprintf(distance, sizeof distance, "\t%.4f\n", double(n.distance));
            text += SrkUtils::lineSafePath(SrkUtils::pathFromNative(hit->path.c_str())) + distance;
            if (++printed == count) break;
        }
        if (printed == count || gone.empty() || want >= graph.size()) break;
        want += gone.size();
    }
    if (!gone.empty()) store.remove(gone);
    out.write(text);
    return 0;
}

}  // namespace

int runAnalysisCommand(const QStringList &args, QIODevice &out, QIODevice &err) {
    if (args.isEmpty()) return usage(err);
    if (args.first() == QLatin1String("--analyze")) return analyze(args.mid(1), err);
    if (args.first() == QLatin1String("--similar")) return similar(args, out, err);
    return usage(err);
}
