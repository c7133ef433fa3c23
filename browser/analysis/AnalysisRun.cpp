#include "AnalysisRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "FileAccess.h"
#include "NeighbourIndex.h"

namespace srk::analysis {
namespace {

// Results are stored at least this often, and in batches of at most this many rows: a kill
// loses at most the batch being measured, and a transaction per file would cost more than
// the measuring.
constexpr auto kWriteEvery = std::chrono::milliseconds(500);
constexpr size_t kBatch = 256;

bool stampOf(const std::string &path, FileStamp *stamp, std::string *error) {
    struct stat st {};
    if (!srk::statPath(path, &st)) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file";
        return false;
    }
    stamp->size = st.st_size;
    stamp->mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->device = uint64_t(st.st_dev);
    stamp->inode = uint64_t(st.st_ino);
    return true;
}

}  // namespace

AnalysisRun::AnalysisRun(std::string dataFolder, unsigned threads, int niceness)
    : folder_(std::move(dataFolder)),
      threads_(threads ? threads : std::max(1u, std::thread::hardware_concurrency())),
      niceness_(std::clamp(niceness, 0, 19)) {}

AnalysisRun::~AnalysisRun() {
    cancel();
    wait();
}

bool AnalysisRun::start(std::vector<std::string> files, std::vector<std::string> roots, std::string *error) {
    if (running()) {
        if (error) *error = "an analysis is already running";
        return false;
    }
    wait();
    {
        // The store must open before anything starts, so that its error is the caller's.
        AnalysisStore probe;
        if (!probe.open(storeFile(folder_), error)) return false;
    }
    files_ = std::move(files);
    roots_ = std::move(roots);
    next_ = 0;
    cancel_ = false;
    size_t workers = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
        progress_ = AnalysisProgress{};
        progress_.total = files_.size();
        failures_.clear();
        writeError_.clear();
        results_.clear();
        workersLeft_ = std::min<size_t>(threads_, std::max<size_t>(1, files_.size()));
        workers = workersLeft_;
    }
    writer_ = std::thread([this] { write(); });
    // The count is taken under the lock: a worker that finds nothing left lowers
    // workersLeft_ at once, and starting fewer workers than it counted would leave
    // the writer waiting for ever.
    for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    return true;
}

void AnalysisRun::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
    progress_.paused = true;
}

void AnalysisRun::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
        progress_.paused = false;
    }
    wake_.notify_all();
}

void AnalysisRun::cancel() {
    cancel_ = true;
    resume();
}

bool AnalysisRun::wait(std::string *error) {
    for (std::thread &t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    if (writer_.joinable()) writer_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writeError_.empty()) {
        if (error) *error = writeError_;
        return false;
    }
    return true;
}

bool AnalysisRun::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writer_.joinable() && !progress_.finished;
}

AnalysisProgress AnalysisRun::progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

std::vector<std::pair<std::string, std::string>> AnalysisRun::failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

void AnalysisRun::work() {
    // A low priority for this thread alone: the window, the sound and the user's other
    // programs go first.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), niceness_);
    AnalysisStore store;
    const bool haveStore = store.open(storeFile(folder_));
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !paused_ || cancel_; });
        }
        if (cancel_) break;
        const size_t i = next_++;
        if (i >= files_.size()) break;
        const std::string &path = files_[i];
        Result result;
        result.row.path = path;
        std::string reason;
        bool skip = false;
        if (!stampOf(path, &result.row.stamp, &reason)) {
            // Gone since the list was made, or not a file: nothing to store.
            skip = true;
        } else if (haveStore && store.isCurrent(path, result.row.stamp)) {
            skip = true;
        } else if (haveStore) {
            if (auto moved = store.findMoved(result.row.stamp)) result.movedFrom = moved->path;
        }
        if (!skip && result.movedFrom.empty()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                progress_.current = path;
            }
            if (describeSound(path, &result.row.sound, &reason, &cancel_)) {
                result.row.analysed = true;
            } else {
                if (cancel_) break;
                result.row.analysed = false;
                result.row.error = reason;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++progress_.done;
        if (!skip) {
            if (result.movedFrom.empty()) ++progress_.analysed;
            if (result.movedFrom.empty() && !result.row.analysed) {
                ++progress_.failed;
                failures_.emplace_back(path, result.row.error);
            }
            results_.push_back(std::move(result));
            if (results_.size() >= kBatch) wake_.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --workersLeft_;
    wake_.notify_all();
}

void AnalysisRun::write() {
    AnalysisStore store;
    std::string error;
    if (!store.open(storeFile(folder_), &error)) {
        std::lock_guard<std::mutex> lock(mutex_);
        writeError_ = error;
    }
    bool last = false;
    while (!last) {
        std::deque<Result> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, kWriteEvery, [this] { return results_.size() >= kBatch || workersLeft_ == 0; });
            batch.swap(results_);
            last = workersLeft_ == 0;
        }
        if (!store.isOpen() || batch.empty()) continue;
        std::vector<StoredSound> rows;
        for (Result &r : batch) {
            if (!r.movedFrom.empty()) {
                if (!store.rename(r.movedFrom, r.row.path, &error)) break;
            } else {
                rows.push_back(std::move(r.row));
            }
        }
        if (error.empty()) store.put(rows, &error);
        if (!error.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            writeError_ = error;
            cancel_ = true;
        }
    }
    if (store.isOpen() && writeError_.empty()) {
        if (!cancel_) prune(store);
        // The graph catches up once, at the end: the store is what counts meanwhile.
        NeighbourIndex graph(neighbourFile(folder_));
        if (!graph.sync(store, &error) || !graph.save(&error)) {
            std::lock_guard<std::mutex> lock(mutex_);
            writeError_ = error;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.finished = true;
    progress_.current.clear();
}

void AnalysisRun::prune(AnalysisStore &store) {
    if (roots_.empty()) return;
    std::vector<std::string> gone;
    store.forEach([&](const StoredSound &row) {
        const bool under = std::any_of(roots_.begin(), roots_.end(), [&](const std::string &root) {
            return row.path.size() > root.size() && row.path.compare(0, root.size(), root) == 0 &&
                   (root.back() == '/' || row.path[root.size()] == '/');
        });
        struct stat st {};
        if (under && !srk::statPath(row.path, &st) && (errno == ENOENT || errno == ENOTDIR)) gone.push_back(row.path);
    });
    std::string error;
    if (!gone.empty()) store.remove(gone, &error);
}

}  // namespace srk::analysis
