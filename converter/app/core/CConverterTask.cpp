#include "CConverterTask.h"

#include "CAACExporter.h"
#include "CLibrarySet.h"
#include "CMPEG4File.h"
#include "CMediaSource.h"
#include "CPrefsModel.h"
#include "ConversionTexts.h"
#include "ConverterNames.h"
#include "JorvFileSystem.h"
#include "MavletCommand.h"
#include "TagDump.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using namespace conversion_texts;

// At most this many locations are in use: the destination and 63 folders below it.
constexpr size_t kMaxLocations = 64;

const uint32_t kBitRates[18] = {16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

}  // namespace

CConverterTask::CConverterTask(CActionQueue &queue, CTaskNotifier &notifier)
    : mQueue(queue), mNotifier(notifier) {}

CConverterTask::~CConverterTask() {
    StopTask();
    mLibrary.reset();
}

namespace {
// The names of the files being encoded, one per line.
std::string JoinNames(const std::deque<std::shared_ptr<CConversionJob>> &jobs) {
    std::string names;
    for (const auto &job : jobs) {
        if (job->Done())
            continue;
        if (!names.empty())
            names += '\n';
        names += job->In().name;
    }
    return names;
}
}  // namespace

void CConverterTask::StopTask() {
    if (mThread.joinable()) {
        PostRequest(mav::kReqQuit);
        mThread.join();
    }
}

void CConverterTask::InstallTask() {
    if (mThread.joinable())
        return;
    mThread = std::thread([this] {
        try {
            DoTask();
        } catch (...) {
            // An escaping exception ends the thread; the program goes on without conversions.
        }
    });
}

OSStatus CConverterTask::PostRequest(OSType code, uint64_t param) {
    if (code == mav::kReqQuit)
        mQuitRequested.store(true);
    {
        // A closing window's export, or the whole task's, stops at once instead of running on.
        std::lock_guard lock(mExportMutex);
        for (const auto &job : mActive)
            if (code == mav::kReqQuit ||
                ((code == mav::kReqStop || code == mav::kReqCancel) && param != 0 && param == job->In().window))
                job->Cancel();
    }
    try {
        std::lock_guard lock(mRequestMutex);
        mRequests.push_back({code, param});
    } catch (const std::bad_alloc &) {
        return memFullErr;
    }
    mRequestCond.notify_one();
    return noErr;
}

void CConverterTask::DoTask() {
    mState = kIdle;
    mWaitForever = true;
    bool errorPosted = false;
    while (mState != kQuit) {
        Request r{};
        bool got = false;
        {
            std::unique_lock lock(mRequestMutex);
            if (mWaitForever)
                mRequestCond.wait(lock, [this] { return !mRequests.empty(); });
            if (!mRequests.empty()) {
                r = mRequests.front();
                mRequests.pop_front();
                got = true;
            }
        }
        if (got) {
            const int16_t before = mState;
            HandleRequest(r);
            if (before == kError && mState != kError)
                errorPosted = false;
        }
        switch (mState) {
        case kFetch: {
            // First the decisions about the files that ended, in queue order.
            if (const OSStatus err = FinishReadyJobs()) {
                std::lock_guard lock(mErrorMutex);
                mErrorInfo.error = err;
                mState = kError;
                break;
            }
            if (!mHaveAction) {
                if (!mQueue.TakeFirstOfCompleteBatch(&mAction)) {
                    if (mRunning.empty())
                        BackToIdleState();
                    else
                        mWaitForever = true;   // until a job ends
                    break;
                }
                mHaveAction = true;
            }
            // The end of the batch, and a change of the library's state (opened, or written when
            // a group no longer updates it), wait for every running file: the decisions about
            // those files come first. A file waits for a free worker. Everything else the
            // jobs need is fixed when they start.
            const bool libraryChange = mAction.mKind == mav::kPref && mAction.mParam1 == prefkey::kUpdateITunes &&
                                       (mAction.mParam2 != 0) != (mLibrary != nullptr);
            const bool drain = mAction.mKind == mav::kStop || libraryChange || mRetryWhenDrained;
            if ((drain && !mRunning.empty()) ||
                (mAction.mKind == mav::kConv && int(mRunning.size()) >= mSimultaneous.load())) {
                mWaitForever = true;
                break;
            }
            mHaveAction = false;
            mWaitForever = false;
            mState = kOpen;
            break;
        }
        case kOpen: {
            const bool isConv = mAction.mKind == mav::kConv;
            mErrorSpec.clear();
            OSStatus err = isConv ? OpenItem() : OpenAction();
            if (err == noErr && isConv)
                err = StartJob();
            if (!isConv && err != noErr && err != userCanceledErr && !mRunning.empty()) {
                // A step that failed (a destination or folder) while files before it are still
                // being converted waits for them: their outcomes and errors come first, as when
                // one file is converted after another. It is tried again then; a failed step
                // changed nothing.
                ClearError();
                mHaveAction = true;
                mRetryWhenDrained = true;
                mState = kFetch;
                break;
            }
            mRetryWhenDrained = false;
            if (err != noErr && err != userCanceledErr && isConv) {
                // A file that cannot be opened fails in its turn, after the files before it.
                const ErrorInfo info = CurrentError();
                ClearError();
                AddDecidedItem({err, info.text, info.detail, info.canContinue}, {});
                err = noErr;
            }
            if (err == noErr)
                mState = kFetch;
            else if (err == userCanceledErr)
                mState = kFetch;
            else {
                std::lock_guard lock(mErrorMutex);
                mErrorInfo.error = err;   // texts, if any, were set by the step
                mState = kError;
            }
            break;
        }
        case kFinish:
            CloseItem();
            mState = kFetch;
            break;
        case kError:
            if (!errorPosted) {
                errorPosted = true;
                CloseItem();
                if (!mErrorSpec.empty()) {
                    {
                        std::lock_guard lock(mErrorMutex);
                        mErrorInfo.file = mErrorSpec;   // the dialog names it
                    }
                    const ErrorInfo info = DialogTexts(CurrentError());
                    Report("failed", mErrorSpec, info.detail.empty() ? info.text : info.text + " " + info.detail);
                    mErrorSpec.clear();
                }
                mNotifier.Notify({mav::kNoteError, 0, 0, 0, {}});
            }
            mWaitForever = true;
            break;
        default:
            break;
        }
    }
    // Quitting: the files under way are removed and not reported (they were never finished).
    DiscardJobs({});
    mWorkers.reset();
    CloseItem();
}

void CConverterTask::HandleRequest(const Request &r) {
    switch (r.code) {
    case mav::kReqRun:
        if (mState == kIdle) {
            mState = kFetch;
            mWaitForever = false;
        }
        break;
    case mav::kReqGoOn:
        if (mState != kError)
            break;
        if (mEndBatchAfterError) {
            // The error was the batch's last step (its library could not be written).
            mEndBatchAfterError = false;
            PostBatchDone();
            mWindow = 0;
            BackToIdleState();
        } else if (r.param) {
            mState = kFetch;
            mWaitForever = false;
        } else {
            Abort(false);
            // Other windows' complete batches must not wait for the next drop.
            BackToIdleState();
        }
        break;
    case mav::kReqStop:
        if (r.param != 0 && r.param == mWindow) {
            Abort(true);
            BackToIdleState();
        } else {
            for (const CAACAction &a : mQueue.RemoveDragActionsForWindow(r.param, mWindow))
                if (a.mKind == mav::kConv)
                    Report("failed", a.mSpec, "The window was closed.");
        }
        break;
    case mav::kReqCancel:
        // Only the batch under way for that window, and not while its error is shown (the
        // dialog's answer decides then).
        if (r.param != 0 && r.param == mWindow && mState != kIdle && mState != kError) {
            {
                std::lock_guard lock(mErrorMutex);
                mStopReason = kStoppedByUser;
            }
            Abort(false);
            BackToIdleState();
        } else if (r.param != 0 && r.param != mWindow) {
            // A batch still waiting behind another window's: withdrawn, and its window told
            // that it is over.
            bool withdrew = false;
            for (const CAACAction &a : mQueue.RemoveDragActionsForWindow(r.param, mWindow)) {
                withdrew = true;
                if (a.mKind == mav::kConv)
                    Report("failed", a.mSpec, kStoppedByUser);
            }
            if (withdrew)
                mNotifier.Notify({mav::kNoteDone, r.param, 0, 0, {}});
        }
        break;
    case mav::kReqQuit:
        mState = kQuit;
        break;
    case mav::kReqJobEvent:
        // A job progressed or ended: the window's status, and the next decisions.
        PostBatchStatus();
        if (mState == kFetch)
            mWaitForever = false;
        break;
    default:
        break;
    }
}

void CConverterTask::BackToIdleState() {
    if (mQueue.HasCompleteBatch()) {
        mState = kFetch;
        mWaitForever = false;
    } else {
        mState = kIdle;
        mWaitForever = true;
    }
}

void CConverterTask::Post(OSType kind, int32_t value, int32_t total, const std::string &name) {
    if (mWindow == 0)
        return;
    mNotifier.Notify({kind, mWindow, value, total, name});
}

void CConverterTask::SetError(OSStatus err, const char *text, const char *detail, bool canContinue) {
    std::lock_guard lock(mErrorMutex);
    mErrorInfo.error = err;
    mErrorInfo.text = text ? text : "";
    mErrorInfo.detail = detail ? detail : "";
    mErrorInfo.canContinue = canContinue;
}

void CConverterTask::Report(const char *outcome, const std::string &source, const std::string &detail) {
    mSummary.Add(outcome, source, detail);
    if (mObserver)
        mObserver(outcome, source, detail);
}

CConverterTask::ErrorInfo CConverterTask::CurrentError() const {
    std::lock_guard lock(mErrorMutex);
    return mErrorInfo;
}

void CConverterTask::ClearError() {
    std::lock_guard lock(mErrorMutex);
    mErrorInfo = ErrorInfo();
}

CConverterTask::ErrorInfo CConverterTask::DialogTexts(const ErrorInfo &info) {
    ErrorInfo shown = info;
    if (shown.text.empty()) {
        shown.text = "An error occurred. Error #" + std::to_string(info.error) + ".";
        shown.detail.clear();
    }
    return shown;
}

OSStatus CConverterTask::HandleNotification(const CTaskNotification &note) {
    if (note.kind != mav::kNoteError || mShowingError)
        return mav::kNotHandled;
    mShowingError = true;
    const ErrorInfo info = DialogTexts(CurrentError());
    const bool goOn = mPresenter && mPresenter(info) && info.canContinue;
    {
        std::lock_guard lock(mErrorMutex);
        mStopReason = info.detail.empty() ? info.text : info.text + " " + info.detail;
    }
    ClearError();
    PostRequest(mav::kReqGoOn, goOn ? 1 : 0);
    mShowingError = false;
    return mav::kNotHandled;
}

void CConverterTask::Abort(bool windowClosed) {
    CloseItem();
    std::string reason;
    {
        std::lock_guard lock(mErrorMutex);
        reason = windowClosed ? std::string("The window was closed.") : mStopReason;
    }
    // The files under way stop and leave nothing, whatever they had reached: what a batch
    // stopped at an error leaves does not depend on how many files ran beside it.
    DiscardJobs(reason);
    mRetryWhenDrained = false;
    if (mHaveAction) {
        mHaveAction = false;
        if (mAction.mKind == mav::kConv)
            Report("failed", mAction.mSpec, reason);
    }
    for (const CAACAction &a : mQueue.RemoveDragActionsForWindow(mWindow, mWindow))
        if (a.mKind == mav::kConv)
            Report("failed", a.mSpec, reason);
    // A closed window is never addressed again.
    if (windowClosed)
        mWindow = 0;
    mAction = CAACAction::Make(mav::kStop);
    if (OpenAction() != noErr && mEndBatchAfterError) {
        // The batch is over either way; the items concerned were reported.
        mEndBatchAfterError = false;
        ClearError();
    }
    mWindow = 0;
}

OSStatus CConverterTask::SetCodecPref(OSType key, uint32_t value) {
    switch (key) {
    case prefkey::kCodec:
        return noErr;
    case prefkey::kBitRate:
        mSettings.Remove(CExportSettings::kBitRate);
        mSettings.Insert(CExportSettings::kBitRate, value >= 1 && value <= 18 ? kBitRates[value - 1] : 128);
        return noErr;
    case prefkey::kSampleRate: {
        static const uint32_t rates[] = {22050, 24000, 32000, 44100, 48000};
        mSettings.Remove(CExportSettings::kSampleRate);
        if (value >= 3 && value <= 7)
            mSettings.Insert(CExportSettings::kSampleRate, rates[value - 3] << 16);
        return noErr;
    }
    case prefkey::kQuality:
        mSettings.Remove(CExportSettings::kQuality);
        mSettings.Insert(CExportSettings::kQuality, value == 1 ? 0x20 : value == 2 ? 0x40 : 0x60);
        return noErr;
    case prefkey::kChannels:
        mSettings.Remove(CExportSettings::kChannels);
        if (value == 3 || value == 4)
            mSettings.Insert(CExportSettings::kChannels, value - 2);
        return noErr;
    default:
        return paramErr;
    }
}

OSStatus CConverterTask::SetDestination(const std::string &spec) {
    mLocations.clear();
    mNextToSource = false;
    try {
        mLocations.reserve(kMaxLocations);
    } catch (const std::bad_alloc &) {
        SetError(memFullErr, kNoMemory, kNoMemoryDetail, false);
        return memFullErr;
    }
    return PushLocation(spec);
}

OSStatus CConverterTask::PushLocation(const std::string &spec) {
    if (mLocations.size() >= kMaxLocations) {
        SetError(1, kTooDeep, kTooDeepDetail, false);
        return 1;
    }
    struct stat st;
    OSStatus err = noErr;
    if (spec.empty() || ::stat(spec.c_str(), &st) != 0)
        err = spec.empty() ? OSStatus(fnfErr) : MavStatusOfErrno(errno);
    else if (!S_ISDIR(st.st_mode))
        err = dirNFErr;
    if (err) {
        SetError(err, kNoDestination, kNoDestinationDetail, false);
        return err;
    }
    mLocations.push_back({spec, {}});
    return noErr;
}

void CConverterTask::PopLocation() {
    if (mLocations.size() > 1)
        mLocations.pop_back();
}

OSStatus CConverterTask::MakeLocations() {
    for (size_t i = 1; i < mLocations.size(); ++i) {
        Location &l = mLocations[i];
        if (!l.path.empty())
            continue;
        if (const OSStatus err = CreateFolder(mLocations[i - 1].path, l.wanted, &l.path))
            return err;
        mMadeFolders.insert(l.path);
    }
    return noErr;
}

void CConverterTask::RemoveFoldersLeftEmpty(const std::string &location) {
    auto inUse = [this](const std::string &dir) {
        const std::string below = dir + '/';
        for (const auto &job : mRunning) {
            const std::string &l = job->In().location;
            if (l == dir || l.compare(0, below.size(), below) == 0)
                return true;
        }
        return false;
    };
    // Only folders this batch made, from the job's own upwards, while they are empty (rmdir
    // refuses a folder that holds anything) and no other file under way is going into them.
    std::string dir = location;
    while (mMadeFolders.count(dir) && !inUse(dir) && ::rmdir(dir.c_str()) == 0) {
        mMadeFolders.erase(dir);
        for (Location &l : mLocations)
            if (!l.wanted.empty() && l.path == dir)
                l.path.clear();   // made again for the next file that goes into it
        dir = MavParentFolder(dir);
    }
}

OSStatus CConverterTask::CreateFolder(const std::string &parent, const std::string &wanted, std::string *created) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string name;
        OSStatus err = JorvGetUniqueHFSFilename(parent, wanted, &name);
        if (err == dupFNErr) {
            const std::string detail = "\u201C" + MavEscapeName(parent) + "\u201D already holds \u201C" +
                                       MavEscapeName(wanted) + "\u201D and its numbered copies .1 to .99.";
            SetError(err, "There are already 100 folders of that name in the destination folder.", detail.c_str(),
                     false);
        }
        if (err)
            return err;
        const std::string path = MavJoin(parent, name);
        if (::mkdir(path.c_str(), 0777) == 0) {
            *created = path;
            return noErr;
        }
        if (errno == EEXIST)
            continue;   // taken in the meantime: the next free name
        err = MavStatusOfErrno(errno);
        if (err == afpAccessDenied)
            SetError(err, kNotWritable, kNotWritableDetail, false);
        else if (err == dskFulErr)
            SetDiskFullError(parent);
        return err;
    }
    return dupFNErr;
}

OSStatus CConverterTask::OpenAction() {
    switch (mAction.mKind) {
    case mav::kStrt:
        mWindow = mAction.mParam2;
        if (!mBatchStarted)   // the batch's first group
            StartBatchProgress();
        return SetDestination(mAction.mSpec);
    case mav::kPref: {
        const OSType key = mAction.mParam1;
        const uint64_t value = mAction.mParam2;
        switch (key) {
        case prefkey::kDeleteOriginal: mDeleteSource = value != 0; return noErr;
        case prefkey::kSkipAAC: mSkipAAC = value != 0; return noErr;
        case prefkey::kPpmt: mPpmt = value != 0; return noErr;
        case prefkey::kDestinationFolder: mNextToSource = true; return noErr;
        case prefkey::kUpdateITunes:
            mUpdateITunes = int16_t(value);
            if (mUpdateITunes != 0 && !mLibrary) {
                // Every library of the user that exists: each player is asked to quit and
                // waited for before its library is read (here, on the task thread, which keeps
                // the windows alive while it takes its time). A library that cannot be edited is
                // told once: the set stays for the batch, so later groups are quiet, and the
                // sources it holds (all of them, when it could not be read) are kept.
                // A quit request (Ctrl-C, the window closing) ends the wait for a player at once.
                mLibrary = CLibrarySet::ForUser(
                    [this](const QString &bus) { return MavQuitPlayer(bus, 10000, &mQuitRequested); });
                // The files this batch converts from here on: only the players whose libraries
                // hold one of them are asked to quit.
                std::vector<QByteArray> batch;
                for (const CAACAction &a : mQueue.Snapshot()) {
                    if (a.mKind == mav::kStop)
                        break;
                    if (a.mKind == mav::kConv)
                        batch.push_back(QByteArray::fromStdString(a.mSpec));
                }
                QString detail;
                const OSStatus err = mLibrary->Open(&detail, &batch);
                if (err != noErr) {
                    SetError(err, LibraryFailedText().c_str(), detail.toStdString().c_str(), true);
                    return err;
                }
            }
            else if (mUpdateITunes == 0 && mLibrary) {
                if (const OSStatus err = WriteLibrary())
                    return err;
            }
            return noErr;
        default:
            return SetCodecPref(key, uint32_t(value));
        }
    }
    case mav::kFold: {
        if (mLocations.empty())
            return paramErr;
        if (mLocations.size() >= kMaxLocations) {
            SetError(1, kTooDeep, kTooDeepDetail, false);
            return 1;
        }
        if (mNextToSource)
            return PushLocation(mAction.mSpec);
        // The folder is made when the first file goes into it (MakeLocations): a folder whose
        // files are all skipped, or a batch that stops deeper down, leaves no empty folder.
        mLocations.push_back({{}, MavLastComponent(mAction.mSpec)});
        return noErr;
    }
    case mav::kPop:
        PopLocation();
        return noErr;
    case mav::kStop:
        mBatchStarted = false;
        mMadeFolders.clear();   // every file of the batch has ended
        if (const OSStatus err = WriteLibrary()) {
            // The batch ends after its error is shown (see 'goon').
            mEndBatchAfterError = true;
            return err;
        }
        PostBatchDone();
        mWindow = 0;
        return noErr;
    default:
        return noErr;
    }
}

void CConverterTask::PostBatchDone() {
    Post(mav::kNoteDone, 0, 0, mSummary.Empty() ? std::string() : mSummary.Text());
    mSummary.Clear();
}

OSStatus CConverterTask::OpenItem() {
    mSourcePath = mAction.mSpec;
    mName = MavLastComponent(mSourcePath);
    auto skip = [this](const char *why) {
        mMovie.reset();
        ++mBatchKnownItems;   // an item that takes no time
        AddDecidedItem({}, why);
        mState = kFetch;
        return OSStatus(userCanceledErr);
    };
    // A file below the deepest folder the walk entered: told, never converted.
    if (mAction.mParam1 == mav::kTypeTooDeep)
        return skip(kTooDeepSkip);
    struct stat st;
    if (::stat(mSourcePath.c_str(), &st) != 0) {
        const OSStatus err = MavStatusOfErrno(errno);
        if (err == fnfErr)
            SetError(err, kSourceGone, kSourceGoneDetail, true);
        return err;
    }
    if (PStrEndsWith(mName, ".m4p"))
        return skip("protected file");
    if (CMediaSource::Open(mSourcePath, mMovie) != noErr || !mMovie)
        return skip("not an audio file");
    if (!mMovie->HasAudio())
        return skip("no audio");
    // By what the audio is, not by the name: ALAC, FLAC, Opus or AC-3 in an .m4a converts.
    if (mSkipAAC && mMovie->AudioIsAAC())
        return skip("already AAC");
    return noErr;
}

void CConverterTask::SetDiskFullError(const std::string &folder) {
    const std::string detail = "There is no room left in \u201C" + folder +
                               "\u201D for the converted file; the original is unchanged. Make some room there, "
                               "or choose a different destination.";
    SetError(dskFulErr, kDiskFull, detail.c_str(), false);
}

bool CConverterTask::VerifyResult(const std::string &path, double convertedSeconds, double sourceSeconds) {
    std::unique_ptr<CMediaSource> result;
    if (CMediaSource::Open(path, result) != noErr || !result || !result->HasAudio())
        return false;
    // What the export decoded and encoded is the measure; the source's header only estimates its
    // length (badly for an MP3 of variable bit rate without a Xing header).
    const double expected = convertedSeconds > 0.0 ? convertedSeconds : sourceSeconds;
    if (expected <= 0.0)
        return result->Duration() > 0.0;
    return std::fabs(result->Duration() - expected) <= std::max(0.5, expected * 0.02);
}

OSStatus CConverterTask::StartJob() {
    if (!mMovie || mLocations.empty())
        return paramErr;
    if (const OSStatus err = MakeLocations()) {
        mMovie.reset();
        return err;
    }
    CConversionJob::Input in;
    in.sourcePath = mSourcePath;
    in.name = mName;
    in.location = CurrentLocation();
    in.settings = mSettings;
    in.window = mWindow;
    in.deleteSource = mDeleteSource;
    in.updateLibrary = mUpdateITunes != 0;
    in.dumpStream = mDumpStream;
    std::shared_ptr<CConversionJob> job;
    try {
        job = std::make_shared<CConversionJob>(std::move(in), std::move(mMovie));
        if (!mWorkers)
            mWorkers = std::make_unique<CJobWorkers>([this] { PostRequest(mav::kReqJobEvent); });
        {
            std::lock_guard lock(mExportMutex);
            mActive.push_back(job);
        }
        mRunning.push_back(job);
    } catch (const std::bad_alloc &) {
        SetError(memFullErr, kNoMemory, kNoMemoryDetail, false);
        return memFullErr;
    }
    ++mBatchKnownItems;
    mBatchKnownSeconds += job->Duration();
    mWorkers->Start(job, mSimultaneous.load());
    PostBatchStatus();
    return noErr;
}

void CConverterTask::AddDecidedItem(CConversionJob::Failure failure, const std::string &skipReason) {
    CConversionJob::Input in;
    in.sourcePath = mSourcePath.empty() ? mAction.mSpec : mSourcePath;
    in.name = MavLastComponent(in.sourcePath);
    in.window = mWindow;
    mRunning.push_back(CConversionJob::Decided(std::move(in), std::move(failure), skipReason));
}

OSStatus CConverterTask::FinishReadyJobs() {
    while (!mRunning.empty() && mRunning.front()->Done()) {
        const std::shared_ptr<CConversionJob> job = mRunning.front();
        mRunning.pop_front();
        {
            std::lock_guard lock(mExportMutex);
            std::erase(mActive, job);
        }
        mBatchDoneSeconds += job->Duration();
        const OSStatus err = FinishJob(*job);
        RemoveFoldersLeftEmpty(job->In().location);
        PostBatchStatus();
        if (err) {
            mErrorSpec = job->In().sourcePath;
            return err;
        }
    }
    return noErr;
}

void CConverterTask::DiscardJobs(const std::string &reason) {
    {
        std::lock_guard lock(mExportMutex);
        for (const auto &job : mActive)
            job->Cancel();
    }
    std::vector<std::string> locations;
    while (!mRunning.empty()) {
        const std::shared_ptr<CConversionJob> job = mRunning.front();
        mRunning.pop_front();
        job->Discard();
        locations.push_back(job->In().location);
        if (!reason.empty())
            Report("failed", job->In().sourcePath, reason);
    }
    for (const std::string &l : locations)
        RemoveFoldersLeftEmpty(l);
    std::lock_guard lock(mExportMutex);
    mActive.clear();
}

void CConverterTask::StartBatchProgress() {
    mBatchStarted = true;
    mSummary.Clear();
    mBatchDoneSeconds = mBatchKnownSeconds = 0;
    mBatchKnownItems = 0;
    mBatchItems = 0;
    mLastProgress = -1;
    mLastNames.clear();
    // The files of this batch still in the queue: its actions up to its 'stop'.
    for (const CAACAction &a : mQueue.Snapshot()) {
        if (a.mKind == mav::kStop)
            break;
        if (a.mKind == mav::kConv)
            ++mBatchItems;
    }
}

void CConverterTask::PostBatchStatus() {
    if (mWindow == 0)
        return;
    const std::string names = JoinNames(mRunning);
    if (names != mLastNames && !names.empty())
        Post(mav::kNoteFile, 0, 0, names);
    mLastNames = names;
    // Items not opened yet count for the average duration of those known.
    const int unknown = std::max(0, mBatchItems - mBatchKnownItems);
    const double average = mBatchKnownItems > 0 ? mBatchKnownSeconds / mBatchKnownItems : 1.0;
    const double total = mBatchKnownSeconds + unknown * average;
    double done = mBatchDoneSeconds;
    for (const auto &job : mRunning)
        done += job->Done() ? job->Duration() : job->Duration() * job->Fraction();
    const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
    const auto value = int32_t(fraction * 0x10000);
    if (value != mLastProgress) {
        mLastProgress = value;
        Post(mav::kNoteProgress, value, 0x10000);
    }
}

OSStatus CConverterTask::FinishJob(CConversionJob &job) {
    const CConversionJob::Failure &failure = job.Result();
    if (!job.SkipReason().empty()) {
        Report("skipped", job.In().sourcePath, job.SkipReason());
        return noErr;
    }
    if (failure.error == userCanceledErr)
        return noErr;   // a cancelled job decides nothing and left nothing
    if (failure.error == dskFulErr) {
        SetDiskFullError(job.In().location);
        return failure.error;
    }
    if (failure.error != noErr) {
        SetError(failure.error, failure.text.c_str(), failure.detail.c_str(), failure.canContinue);
        return failure.error;
    }
    const std::string &location = job.In().location;
    const std::string &sourcePath = job.In().sourcePath;
    const std::string target = MavTargetName(job.In().name);
    std::string outputPath = job.OutputPath();
    OSStatus err = noErr;

    // 9. The final name: unique in the location, never replacing anything.
    std::string finalPath;
    for (int attempt = 0;; ++attempt) {
        std::string finalName;
        err = JorvGetUniqueHFSFilename(location, target, &finalName);
        if (err)
            break;
        finalPath = MavJoin(location, finalName);
        if (::renameat2(AT_FDCWD, outputPath.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) == 0)
            break;
        err = MavStatusOfErrno(errno);
        if (errno != EEXIST || attempt >= 5)
            break;
    }
    if (err) {
        ::unlink(outputPath.c_str());
        if (err == dupFNErr) {
            // The name and its 99 numbered forms are all taken.
            const std::string detail = "\u201C" + MavEscapeName(location) + "\u201D already holds \u201C" +
                                       MavEscapeName(target) +
                                       "\u201D and its numbered copies .1 to .99; the original is unchanged. Move some "
                                       "of them away, or choose a different destination.";
            SetError(err, kNameTaken, detail.c_str(), false);
            return err;
        }
        SetError(err, nullptr, nullptr, false);
        return err;
    }
    outputPath = finalPath;

    // The new file must be on disk, and whole, before anything relies on it: before a library
    // entry is pointed at it (the library is written later, when the group or the batch ends) and
    // before its source is deleted. A new file that fails either check is never entered in a
    // library, which keeps naming the source; the source stays.
    const bool deleteSource = job.In().deleteSource;
    // With no library of the user's there is nothing to look up.
    const bool updateLibrary = job.In().updateLibrary && mLibrary && !mLibrary->IsEmpty();
    OSStatus firstErr = noErr;
    if (deleteSource || updateLibrary) {
        firstErr = SyncToDisk(finalPath);
        if (firstErr == dskFulErr)
            SetDiskFullError(location);
        else if (firstErr)
            SetError(firstErr, nullptr, nullptr, true);
    }
    if (firstErr == noErr && deleteSource && !VerifyResult(finalPath, job.ConvertedSeconds(), job.Duration())) {
        firstErr = kMediaInvalidErr;
        SetError(firstErr, kAnalyzeFailed, nullptr, true);
    }

    // 10. The music libraries' entries for the source point at the new file (in memory: the
    // libraries are written when the group or the batch ends).
    bool repointed = false;    // a library now names the new file: the source waits for its write
    bool keepSource = false;   // a library that is not edited names (or might name) the source
    if (firstErr == noErr && updateLibrary) {
        // By the bytes of the names: a name that is not UTF-8 is found as any other.
        const QByteArray source = QByteArray::fromStdString(sourcePath);
        QString detail;
        firstErr = mLibrary->Update(source, QByteArray::fromStdString(finalPath), ResultFacts(finalPath), &detail);
        if (firstErr)
            SetError(firstErr, LibraryFailedText().c_str(), detail.toStdString().c_str(), true);
        repointed = mLibrary->WaitsForWrite(source);
        keepSource = !repointed && !mLibrary->MayDeleteNow(source);
    }

    // 11. The source goes only when the new file is complete (checked above). A source whose
    // library entry now points at the new file goes only once the library is written
    // (WriteLibrary); until then the library still names the source.
    bool deferred = false;
    if (firstErr == noErr && deleteSource) {
        if (repointed) {
            mSourcesAfterLibrary.push_back({sourcePath, finalPath});
            deferred = true;
        } else if (keepSource) {
            // Deleting it would leave that library's entry pointing at nothing: it stays, and
            // the item is reported as the library's failure (its text was shown when the
            // libraries were opened).
            Report("failed", sourcePath, LibraryFailedText());
            deferred = true;
        } else if (::unlink(sourcePath.c_str()) != 0) {
            firstErr = MavStatusOfErrno(errno);
            SetError(firstErr, kDeleteFailed, kDeleteFailedDetail, true);
        }
    }
    if (firstErr == noErr && !deferred)
        Report("converted", sourcePath, finalPath);
    return firstErr;
}

OSStatus CConverterTask::SyncToDisk(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return MavStatusOfErrno(errno);
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (rc != 0)
        return MavStatusOfErrno(e);
    // The folder holds the new name.
    const int dfd = ::open(MavParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return MavStatusOfErrno(errno);
    rc = ::fsync(dfd);
    e = errno;
    ::close(dfd);
    return rc == 0 ? OSStatus(noErr) : MavStatusOfErrno(e);
}

OSStatus CConverterTask::WriteLibrary() {
    QString detail;
    const OSStatus writeErr = mLibrary ? mLibrary->WriteAll(&detail) : OSStatus(noErr);
    std::vector<PendingSource> pending;
    pending.swap(mSourcesAfterLibrary);
    OSStatus err = writeErr;
    const std::string libraryText = LibraryFailedText();
    if (writeErr)
        SetError(writeErr, libraryText.c_str(), detail.toStdString().c_str(), true);
    for (const PendingSource &p : pending) {
        if (mLibrary && !mLibrary->MayDeleteAfterWrite(QByteArray::fromStdString(p.source))) {
            // A library that could not be written still names this source: it stays, and its
            // new file with it.
            Report("failed", p.source, libraryText);
        } else if (::unlink(p.source.c_str()) != 0) {
            const OSStatus e = MavStatusOfErrno(errno);
            if (err == noErr) {
                err = e;
                SetError(e, kDeleteFailed, kDeleteFailedDetail, true);
            }
            Report("failed", p.source, std::string(kDeleteFailed) + " " + kDeleteFailedDetail);
        } else {
            Report("converted", p.source, p.result);
        }
    }
    mLibrary.reset();
    return err;
}

std::string CConverterTask::LibraryFailedText() const {
    QStringList names = mLibrary ? mLibrary->NotUpdatedNames() : QStringList();
    if (names.isEmpty())
        return kLibraryFailed;
    // "the iTunes Music Library", "Rhythmbox's library", "Rhythmbox's and Strawberry's libraries"
    if (names.size() == 1 && names[0] == QLatin1String("iTunes"))
        return "An error occurred while updating the iTunes Music Library.";
    for (QString &n : names)
        n += QStringLiteral("\u2019s");
    QString list = names.join(QStringLiteral(", "));
    if (names.size() > 1)
        list = QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
               names.last();
    return "An error occurred while updating " + list.toStdString() + (names.size() > 1 ? " libraries." : " library.");
}

MavSongFacts CConverterTask::ResultFacts(const std::string &path) {
    MavSongFacts facts;
    std::unique_ptr<CMediaSource> result;
    if (CMediaSource::Open(path, result) == noErr && result && result->HasAudio()) {
        if (result->SampleRate() > 0)
            facts.sampleRate = result->SampleRate();
        if (result->BitRate() > 0)
            facts.bitRateKbps = int((result->BitRate() + 500) / 1000);
    }
    return facts;
}

OSStatus CConverterTask::CloseItem() {
    mMovie.reset();
    return noErr;
}
