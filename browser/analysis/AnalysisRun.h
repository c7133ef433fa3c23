#pragma once
// One run of the analysis over a list of files, in the background: one worker a core at the
// lowest priority measures the files that changed since they were last analysed (or that
// moved: a file found again under a new name keeps its row), and one writer thread stores
// the results in batches and brings the neighbour graph up to date at the end. Pausable,
// resumable and cancellable; what was stored stays stored whatever happens to the process.
// Control calls from any one thread (the window's main thread or the command line).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AnalysisStore.h"

namespace srk::analysis {

struct AnalysisProgress {
    size_t total = 0;      // files in the run
    size_t done = 0;       // files looked at
    size_t analysed = 0;   // of them measured now
    size_t failed = 0;     // of them that could not be analysed (kept in the index as such)
    bool paused = false;
    bool finished = false;
    std::string current;   // a file being measured
};

class AnalysisRun {
public:
    // dataFolder holds the store and the neighbour graph; threads 0: one a core. niceness:
    // the workers' priority (19, the lowest, for work in the background; a run the user
    // waits for, as on the command line, may take a little more of the machine).
    explicit AnalysisRun(std::string dataFolder, unsigned threads = 0, int niceness = 19);
    ~AnalysisRun();  // cancels and waits
    AnalysisRun(const AnalysisRun &) = delete;
    AnalysisRun &operator=(const AnalysisRun &) = delete;

    // Starts on files (paths as bytes). roots: folders whose rows of files that no longer
    // exist are removed at the end. False with *error when the store cannot be opened.
    bool start(std::vector<std::string> files, std::vector<std::string> roots = {}, std::string *error = nullptr);
    void pause();
    void resume();
    void cancel();
    // Waits for the end of the run. False with *error when results could not be stored.
    bool wait(std::string *error = nullptr);
    bool running() const;

    AnalysisProgress progress() const;
    // The files that could not be analysed, with the reason.
    std::vector<std::pair<std::string, std::string>> failures() const;

private:
    struct Result {
        StoredSound row;
        std::string movedFrom;  // non-empty: the row of this path moves here, nothing else changes
    };
    void work();
    void write();
    void prune(AnalysisStore &store);

    std::string folder_;
    unsigned threads_;
    int niceness_;
    std::vector<std::string> files_, roots_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> cancel_{false};
    std::vector<std::thread> workers_;
    std::thread writer_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;       // workers: pause lifted; writer: results or the end
    bool paused_ = false;
    size_t workersLeft_ = 0;
    std::deque<Result> results_;
    AnalysisProgress progress_;
    std::vector<std::pair<std::string, std::string>> failures_;
    std::string writeError_;
};

}  // namespace srk::analysis
