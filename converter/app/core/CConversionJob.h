#pragma once
// One file's conversion work that can run beside others: export into a hidden unfinished file in
// its folder, then the tags. It decides nothing: the final name, the music library and the source
// are the conversion task's, taken in queue order once the job is done. A job is started on a
// worker thread (Run), and may be cancelled from any thread; CJobWorkers runs N of them at once.
#include "CExportSettings.h"
#include "MavTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CAACExporter;
class CMediaSource;

class CConversionJob {
public:
    // What the job works from, fixed when it starts.
    struct Input {
        std::string sourcePath, name, location;
        CExportSettings settings;
        uint64_t window = 0;
        bool deleteSource = false;         // the group's choices, for the task's decisions
        bool updateLibrary = false;
        std::FILE *dumpStream = nullptr;   // the debug dump of the source's tags (none: no dump)
    };
    // A failure's texts for the error dialog (empty text: the generic one). A full disk is
    // dskFulErr without texts: the task names the folder.
    struct Failure {
        OSStatus error = noErr;
        std::string text, detail;
        bool canContinue = false;
    };

    CConversionJob(Input input, std::unique_ptr<CMediaSource> movie);
    // An item decided when it was opened (skipped with a reason, or failed), kept in its place
    // in the queue so that it is reported in order like the files before it.
    static std::shared_ptr<CConversionJob> Decided(Input input, Failure failure, std::string skipReason);
    ~CConversionJob();

    // Worker thread: the whole work. onProgress is called with the fraction done (0..1) from time
    // to time; onEnd once at the end. A job cancelled before or while it runs removes its file.
    void Run(const std::function<void()> &onProgress);

    // Any thread. After Cancel the job's file is gone once it has ended (Discard waits for that).
    void Cancel();
    // Cancels the job, waits until it has ended and removes whatever file it left.
    void Discard();

    bool Done() const { return mDone.load(); }
    double Fraction() const { return mFraction.load(); }
    double Duration() const { return mDuration; }
    const Input &In() const { return mInput; }
    const CMediaSource &Movie() const { return *mMovie; }
    // After Done: noErr and the tagged unfinished file, or the failure (no file left).
    const Failure &Result() const { return mFailure; }
    const std::string &OutputPath() const { return mOutputPath; }
    // Not empty for a skipped item: why.
    const std::string &SkipReason() const { return mSkipReason; }
    // The seconds of audio the export converted (after Done).
    double ConvertedSeconds() const { return mConvertedSeconds; }

private:
    const Input mInput;
    const std::unique_ptr<CMediaSource> mMovie;
    const double mDuration;
    std::string mOutputPath;
    std::string mSkipReason;
    double mConvertedSeconds = 0.0;
    Failure mFailure;
    std::atomic<bool> mDone{false};
    std::atomic<double> mFraction{0.0};

    std::mutex mMutex;                 // guards the fields below
    std::condition_variable mEnded;
    CAACExporter *mExporter = nullptr; // while exporting
    bool mCancelled = false;
    bool mRemoved = false;             // the file is gone (or was never made)
};

// N worker threads taking jobs in the order they were started.
class CJobWorkers {
public:
    explicit CJobWorkers(std::function<void()> onEvent) : mOnEvent(std::move(onEvent)) {}
    ~CJobWorkers();   // waits for the workers (cancel the jobs first)
    // Runs job on a worker; at most count workers exist (started on demand).
    void Start(std::shared_ptr<CConversionJob> job, int count);

private:
    void Work();
    std::function<void()> mOnEvent;   // a job progressed or ended
    std::mutex mMutex;
    std::condition_variable mCond;
    std::deque<std::shared_ptr<CConversionJob>> mWaiting;
    std::vector<std::thread> mThreads;
    int mIdle = 0;
    bool mQuit = false;
};

// The number of simultaneous conversions when none is set: the number of cores.
int MavDefaultSimultaneousConversions();
