#pragma once
// The conversion task: a thread of its own that takes actions from the head of the action
// queue and converts each file to AAC in an MPEG-4 file (import, export into a temporary file,
// tags, final unique name, library update, deleting the source). Up to N files are exported and
// tagged at once by worker threads (CConversionJob); the task stays the one owner of the queue
// and of every decision, which it takes in queue order: final names, library updates, source
// deletions and errors come out the same whatever the timing. The main thread talks to it
// through requests ('run ', 'stop', 'goon', 'Quit'); it talks back only through the notifier.
// It never touches windows; the error dialog is shown by the main thread (HandleNotification)
// from texts the task prepared while it waits for the answer.
#include "BatchSummary.h"
#include "CAACAction.h"
#include "CActionQueue.h"
#include "CConversionJob.h"
#include "CExportSettings.h"
#include "CMusicLibrary.h"
#include "CTaskNotifier.h"
#include "LBroadcaster.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CAACExporter;
class CLibrarySet;
class CMediaSource;

namespace mav {
constexpr OSType kReqRun = FourCC("run ");
constexpr OSType kReqStop = FourCC("stop");
constexpr OSType kReqGoOn = FourCC("goon");
constexpr OSType kReqQuit = FourCC("Quit");
// The window's Stop button (param: the window): its batch stops as the error dialog's Stop
// stops it; the files under way leave nothing, the files already converted stay.
constexpr OSType kReqCancel = FourCC("cncl");
constexpr OSType kReqJobEvent = FourCC("jobe");   // a worker's job progressed or ended (internal)
}  // namespace mav

class CConverterTask : public LBroadcaster {
public:
    enum State : int16_t { kIdle = 0, kFetch = 1, kOpen = 2, kProcess = 4, kFinish = 5, kQuit = 6, kError = 7 };

    // What the error dialog shows.
    struct ErrorInfo {
        OSStatus error = 0;
        std::string text, detail;
        bool canContinue = false;
        std::string file;   // the item the error is about (empty: the batch's, a library's)
    };
    // Shows the error dialog; true means "continue". Main thread.
    using ErrorPresenter = std::function<bool(const ErrorInfo &)>;
    // One line of what happened to an item: "converted" (detail: the new file), "skipped"
    // (detail: why) or "failed" (detail: the error's texts). Called on the task thread.
    using ItemObserver = std::function<void(const std::string &outcome, const std::string &source,
                                            const std::string &detail)>;

    CConverterTask(CActionQueue &queue, CTaskNotifier &notifier);
    ~CConverterTask() override;   // stops the thread

    void InstallTask();
    // Cancels the export under way (its unfinished file is removed) and ends the thread; returns
    // once it has ended. Nothing more is converted.
    void StopTask();
    // Posts a request (any thread). 0, or -108 when the queue cannot take it.
    OSStatus PostRequest(OSType code, uint64_t param = 0);

    // How many files are exported at once (1 converts one after another). Any thread; counts
    // for the files started from then on.
    void SetSimultaneousConversions(int count) { mSimultaneous.store(count < 1 ? 1 : count > 64 ? 64 : count); }
    int SimultaneousConversions() const { return mSimultaneous.load(); }

    void SetErrorPresenter(ErrorPresenter presenter) { mPresenter = std::move(presenter); }
    void SetItemObserver(ItemObserver observer) { mObserver = std::move(observer); }
    // Where the dump of each source's tags goes (UTF-8); null, the default: nowhere.
    void SetDumpStream(std::FILE *stream) { mDumpStream = stream; }

    // Main thread: answers a notification meant for the application ('Err!': the error
    // dialog, then 'goon' with the answer). Returns the not-handled status so that others
    // still see it.
    OSStatus HandleNotification(const CTaskNotification &note);
    // The texts of the current error (the main thread reads them while the task waits).
    ErrorInfo CurrentError() const;
    // Clears the error (ShowErrorMessage step 8).
    void ClearError();
    // The dialog's texts for an error: its own texts, or "An error occurred. Error #N.".
    static ErrorInfo DialogTexts(const ErrorInfo &info);

    // The exporter settings a codec pop-up item gives (key 'Ebtr', 'Esrt', 'Eqlt', 'Echn', 'Ecmp');
    // another key: -50.
    OSStatus SetCodecPref(OSType key, uint32_t value);
    const CExportSettings &Settings() const { return mSettings; }

    int16_t StateForTesting() const { return mState; }

private:
    struct Request { OSType code; uint64_t param; };

    void DoTask();
    void HandleRequest(const Request &r);
    void BackToIdleState();
    OSStatus OpenAction();
    OSStatus OpenItem();
    // Hands the opened item to a worker, with what it needs fixed now.
    OSStatus StartJob();
    // Takes the decisions of the ended jobs at the head of the running list, in queue order;
    // stops at the first error (its texts set).
    OSStatus FinishReadyJobs();
    OSStatus FinishJob(CConversionJob &job);
    // Queues an item decided when opened (skipped, or failed with these texts) behind the
    // running files, so that it is reported and its error shown in queue order.
    void AddDecidedItem(CConversionJob::Failure failure, const std::string &skipReason);
    // Cancels every running job, waits for their ends (their files are removed) and reports
    // their items as failed with reason (not at all when it is empty).
    void DiscardJobs(const std::string &reason);
    // The window's status: the names of the files being encoded and the batch's progress,
    // weighted by duration.
    void PostBatchStatus();
    void StartBatchProgress();
    OSStatus CloseItem();
    void Abort(bool windowClosed);
    OSStatus SetDestination(const std::string &spec);
    OSStatus PushLocation(const std::string &spec);
    void PopLocation();
    // Makes the folder named wanted (or its first free numbered form) in parent.
    OSStatus CreateFolder(const std::string &parent, const std::string &wanted, std::string *created);
    // Makes the folders of the location stack not made yet, outermost first.
    OSStatus MakeLocations();
    // Removes the folders made for a file that left nothing in them (a file that failed, was
    // cancelled or discarded), from its location upwards.
    void RemoveFoldersLeftEmpty(const std::string &location);
    void Post(OSType kind, int32_t value = 0, int32_t total = 0, const std::string &name = {});
    void SetError(OSStatus err, const char *text, const char *detail, bool canContinue);
    void Report(const char *outcome, const std::string &source, const std::string &detail);
    // Whether the new file opens as audio of the length the export converted (or, when that is
    // unknown, of the source's).
    static bool VerifyResult(const std::string &path, double convertedSeconds, double sourceSeconds);
    // "The destination disk is full.", naming the folder.
    void SetDiskFullError(const std::string &folder);
    // Flushes a file and its folder to disk.
    static OSStatus SyncToDisk(const std::string &path);
    // Writes and closes the libraries, then deletes the sources that waited for them; a source
    // held by a library that could not be written stays, and the error is set.
    OSStatus WriteLibrary();
    // The libraries' error text, naming those that were not (or not all) updated.
    std::string LibraryFailedText() const;
    // The batch's end: 'thDn' with the summary of its items.
    void PostBatchDone();
    // What the libraries are told about a converted file (its bit rate and sample rate).
    static MavSongFacts ResultFacts(const std::string &path);
    const std::string &CurrentLocation() const { return mLocations.back().path; }

    CActionQueue &mQueue;
    CTaskNotifier &mNotifier;
    ErrorPresenter mPresenter;
    ItemObserver mObserver;
    std::FILE *mDumpStream = nullptr;

    std::thread mThread;
    mutable std::mutex mRequestMutex;
    std::condition_variable mRequestCond;
    std::deque<Request> mRequests;

    // Task-thread state.
    int16_t mState = kIdle;
    bool mWaitForever = true;
    CAACAction mAction;
    uint64_t mWindow = 0;
    bool mDeleteSource = false;
    bool mSkipAAC = true;
    bool mPpmt = false;
    int16_t mUpdateITunes = 0;
    std::unique_ptr<CMediaSource> mMovie;
    std::string mSourcePath;
    std::string mName;
    std::string mErrorSpec;                 // the item an error is about (reported as failed)
    bool mHaveAction = false;               // mAction taken, waiting for running jobs
    bool mRetryWhenDrained = false;         // mAction failed beside running jobs: again once they end
    std::atomic<int> mSimultaneous{MavDefaultSimultaneousConversions()};
    std::atomic<bool> mQuitRequested{false};   // 'Quit' was asked for: waits end at once
    std::deque<std::shared_ptr<CConversionJob>> mRunning;   // in queue order
    std::unique_ptr<CJobWorkers> mWorkers;
    // The batch's progress: seconds of audio finished, seconds known, items known and in all.
    double mBatchDoneSeconds = 0, mBatchKnownSeconds = 0;
    int mBatchKnownItems = 0, mBatchItems = 0;
    int32_t mLastProgress = -1;
    bool mBatchStarted = false;
    std::string mLastNames;
    CExportSettings mSettings;
    CBatchSummary mSummary;                  // the batch's items so far, told when it ends
    std::unique_ptr<CLibrarySet> mLibrary;   // the libraries of the group, while it asks for updates
    struct PendingSource { std::string source, result; };
    std::vector<PendingSource> mSourcesAfterLibrary;   // to delete once the library is written
    bool mEndBatchAfterError = false;                  // the 'stop' failed: end the batch on 'goon'
    // A location: a folder that exists (path), or one to make in the location below it, named
    // wanted, once a file goes into it (path empty until then).
    struct Location { std::string path, wanted; };
    std::vector<Location> mLocations;
    std::set<std::string> mMadeFolders;   // the folders this batch made
    bool mNextToSource = false;

    // Shared with the main thread.
    mutable std::mutex mErrorMutex;
    ErrorInfo mErrorInfo;
    std::string mStopReason;      // the texts of the error that stopped the batch
    bool mShowingError = false;   // main thread only
    std::mutex mExportMutex;
    std::vector<std::shared_ptr<CConversionJob>> mActive;   // running jobs, for cancelling at once
};
