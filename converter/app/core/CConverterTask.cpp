#include "CConverterTask.h"

#include "CAACExporter.h"
#include "CLibrarySet.h"
#include "CMPEG4File.h"
#include "CMediaSource.h"
#include "CPrefsModel.h"
#include "ConverterNames.h"
#include "JorvFileSystem.h"
#include "TagDump.h"

#include <QString>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Texts of the error dialog.
const char *kSourceGone = "The original file can't be found.";
const char *kSourceGoneDetail = "Make sure the location of the file hasn't changed during the conversion process.";
const char *kEncodingFailed = "An error occurred during the encoding process.";
const char *kEncodingFailedDetail = "The selected settings may not be supported by the encoder for this specific file.";
const char *kNotWritable = "The destination folder is not writable.";
const char *kNotWritableDetail =
    "Make sure you have write permissions for the destination folder, or choose a different destination.";
const char *kAnalyzeFailed = "An error occurred while analyzing the encoded file.";
const char *kTagsFailed = "An error occurred while adding text tags to the AAC file.";
const char *kTagsFailedDetail = "The converted file was removed; the original is unchanged.";
const char *kLibraryFailed = "An error occurred while updating the iTunes Music Library.";
const char *kDeleteFailed = "An error occurred while trying to delete the original file.";
const char *kDeleteFailedDetail = "The original file might be on a locked volume or in a read-only folder.";
const char *kNoMemory = "There is not enough memory to proceed.";
const char *kNoMemoryDetail = "Weird, I'm not trying to allocate that much stuff.";
const char *kTooDeep = "Too many nested folders.";
const char *kTooDeepDetail = "Try dragging the subfolders instead.";
const char *kNoDestination = "The destination folder for the current file could not be found.";
const char *kNoDestinationDetail = "Make sure the preferences are correctly set.";
const char *kDiskFull = "The destination disk is full.";

// At most this many locations are in use: the destination and 63 folders below it.
constexpr size_t kMaxLocations = 64;

const uint32_t kBitRates[18] = {16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

bool isPermissionError(int e) { return e == EACCES || e == EPERM || e == EROFS; }

OSStatus statusOfErrno(int e) {
    switch (e) {
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EEXIST: return dupFNErr;
    case ENOMEM: return memFullErr;
    case ENOSPC: case EDQUOT: return dskFulErr;
    default: return isPermissionError(e) ? OSStatus(afpAccessDenied) : OSStatus(ioErr);
    }
}
}  // namespace

CConverterTask::CConverterTask(CActionQueue &queue, CTaskNotifier &notifier)
    : mQueue(queue), mNotifier(notifier) {}

CConverterTask::~CConverterTask() {
    StopTask();
    mLibrary.reset();
}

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
    {
        // A closing window's export, or the whole task's, stops at once instead of running on.
        std::lock_guard lock(mExportMutex);
        if (mExporter && (code == mav::kReqQuit || (code == mav::kReqStop && param == mExportWindow))) {
            mExportCancelled = true;
            mExporter->Cancel();
        }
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
        case kFetch:
            if (mQueue.TakeFirstOfCompleteBatch(&mAction))
                mState = kOpen;
            else
                BackToIdleState();
            break;
        case kOpen: {
            const bool isConv = mAction.mKind == mav::kConv;
            const OSStatus err = isConv ? OpenItem() : OpenAction();
            if (err == noErr)
                mState = isConv ? kProcess : kFetch;
            else if (err != userCanceledErr) {
                std::lock_guard lock(mErrorMutex);
                mErrorInfo.error = err;   // texts, if any, were set by the step
                mState = kError;
            }
            break;
        }
        case kProcess: {
            const OSStatus err = ProcessItem();
            if (err == userCanceledErr) {
                CloseItem();
                mState = kFetch;
            } else if (err != noErr) {
                std::lock_guard lock(mErrorMutex);
                mErrorInfo.error = err;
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
                if (mAction.mKind == mav::kConv) {
                    const ErrorInfo info = DialogTexts(CurrentError());
                    Report("failed", mAction.mSpec, info.detail.empty() ? info.text : info.text + " " + info.detail);
                }
                mNotifier.Notify({mav::kNoteError, 0, 0, 0, {}});
            }
            mWaitForever = true;
            break;
        default:
            break;
        }
    }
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
            Post(mav::kNoteDone);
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
    case mav::kReqQuit:
        mState = kQuit;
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
        err = spec.empty() ? OSStatus(fnfErr) : statusOfErrno(errno);
    else if (!S_ISDIR(st.st_mode))
        err = dirNFErr;
    if (err) {
        SetError(err, kNoDestination, kNoDestinationDetail, false);
        return err;
    }
    mLocations.push_back(spec);
    return noErr;
}

void CConverterTask::PopLocation() {
    if (mLocations.size() > 1)
        mLocations.pop_back();
}

OSStatus CConverterTask::CreateFolder(const std::string &folder, std::string *created) {
    if (mLocations.empty())
        return paramErr;
    const std::string wanted = MavLastComponent(folder);
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string name;
        OSStatus err = JorvGetUniqueHFSFilename(CurrentLocation(), wanted, &name);
        if (err)
            return err;
        const std::string path = MavJoin(CurrentLocation(), name);
        if (::mkdir(path.c_str(), 0777) == 0) {
            *created = path;
            return noErr;
        }
        if (errno == EEXIST)
            continue;   // taken in the meantime: the next free name
        err = statusOfErrno(errno);
        if (err == afpAccessDenied)
            SetError(err, kNotWritable, kNotWritableDetail, false);
        else if (err == dskFulErr)
            SetDiskFullError(CurrentLocation());
        return err;
    }
    return dupFNErr;
}

OSStatus CConverterTask::OpenAction() {
    switch (mAction.mKind) {
    case mav::kStrt:
        mWindow = mAction.mParam2;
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
                mLibrary = CLibrarySet::ForUser();
                QString detail;
                const OSStatus err = mLibrary->Open(&detail);
                if (err != noErr) {
                    SetError(err, kLibraryFailed, detail.toStdString().c_str(), true);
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
        std::string location = mAction.mSpec;
        if (!mNextToSource) {
            const OSStatus err = CreateFolder(mAction.mSpec, &location);
            if (err)
                return err;
        }
        return PushLocation(location);
    }
    case mav::kPop:
        PopLocation();
        return noErr;
    case mav::kStop:
        if (const OSStatus err = WriteLibrary()) {
            // The batch ends after its error is shown (see 'goon').
            mEndBatchAfterError = true;
            return err;
        }
        Post(mav::kNoteDone);
        mWindow = 0;
        return noErr;
    default:
        return noErr;
    }
}

OSStatus CConverterTask::OpenItem() {
    mSourcePath = mAction.mSpec;
    struct stat st;
    if (::stat(mSourcePath.c_str(), &st) != 0) {
        const OSStatus err = statusOfErrno(errno);
        if (err == fnfErr)
            SetError(err, kSourceGone, kSourceGoneDetail, true);
        return err;
    }
    mName = MavLastComponent(mSourcePath);
    Post(mav::kNoteFile, 0, 0, mName);
    Post(mav::kNoteProgress, 0, 10);
    auto skip = [this](const char *why) {
        Report("skipped", mSourcePath, why);
        mMovie.reset();
        mState = kFetch;
        return OSStatus(userCanceledErr);
    };
    if (PStrEndsWith(mName, ".m4p"))
        return skip("protected file");
    if (mSkipAAC && PStrEndsWith(mName, ".m4a"))
        return skip("already AAC");
    if (CMediaSource::Open(mSourcePath, mMovie) != noErr || !mMovie)
        return skip("not an audio file");
    if (!mMovie->HasAudio())
        return skip("no audio");
    return noErr;
}

void CConverterTask::SetDiskFullError(const std::string &folder) {
    const std::string detail = "There is no room left in \u201C" + folder +
                               "\u201D for the converted file; the original is unchanged. Make some room there, "
                               "or choose a different destination.";
    SetError(dskFulErr, kDiskFull, detail.c_str(), false);
}

bool CConverterTask::VerifyResult(const std::string &path, double convertedSeconds) const {
    std::unique_ptr<CMediaSource> result;
    if (CMediaSource::Open(path, result) != noErr || !result || !result->HasAudio())
        return false;
    // What the export decoded and encoded is the measure; the source's header only estimates its
    // length (badly for an MP3 of variable bit rate without a Xing header).
    const double expected = convertedSeconds > 0.0 ? convertedSeconds : mMovie ? mMovie->Duration() : 0.0;
    if (expected <= 0.0)
        return result->Duration() > 0.0;
    return std::fabs(result->Duration() - expected) <= std::max(0.5, expected * 0.02);
}

OSStatus CConverterTask::ProcessItem() {
    if (!mMovie || mLocations.empty())
        return paramErr;
    Post(mav::kNoteFile, 0, 0, mName);
    const std::string location = CurrentLocation();

    // 2. The target name.
    const std::string target = MavTargetName(mName);

    // 3. The unfinished file: a hidden name that says what it is, created exclusively so that
    // nothing the batch did not create is ever written over, and never mistaken for a finished
    // conversion or for the source if the program is stopped or crashes before the end.
    OSStatus err = noErr;
    {
        const int fd = MavCreateUnfinishedFile(location, mName, &mOutputPath);
        if (fd < 0) {
            mOutputPath.clear();
            err = statusOfErrno(-fd);
            if (err == afpAccessDenied)
                SetError(err, kNotWritable, kNotWritableDetail, false);
            else if (err == dskFulErr)
                SetDiskFullError(location);
            return err;
        }
        ::close(fd);
    }

    // 4. Export.
    CAACExporter exporter;
    exporter.SetSettings(mSettings);
    exporter.SetProgressProc([this](CAACExporter::ProgressMessage message, int32_t fraction) -> OSStatus {
        if (message == CAACExporter::kProgressOpen)
            Post(mav::kNoteProgress, 0, 0x10000);
        else if (message == CAACExporter::kProgressClose)
            Post(mav::kNoteProgress, 0x10000, 0x10000);
        else
            Post(mav::kNoteProgress, fraction, 0x10000);
        return noErr;
    });
    bool valid = true;
    if (exporter.Validate(*mMovie, valid) != noErr)
        valid = true;
    if (!valid) {
        err = kMediaInvalidErr;
    } else {
        {
            std::lock_guard lock(mExportMutex);
            mExporter = &exporter;
            mExportWindow = mWindow;
            mExportCancelled = false;
        }
        err = exporter.ConvertToFile(*mMovie, mOutputPath);
        std::lock_guard lock(mExportMutex);
        mExporter = nullptr;
        mExportWindow = 0;
        if (mExportCancelled) {
            mExportCancelled = false;
            ::unlink(mOutputPath.c_str());
            return userCanceledErr;
        }
    }
    if (err) {
        ::unlink(mOutputPath.c_str());
        if (err == afpAccessDenied)
            SetError(err, kNotWritable, kNotWritableDetail, false);
        else if (err == dskFulErr)
            SetDiskFullError(location);
        else
            SetError(err, kEncodingFailed, kEncodingFailedDetail, true);
        return err;
    }
    const double convertedSeconds = exporter.ConvertedSeconds();

    // 5. Tags. A file that could not be tagged is not kept half finished.
    if (mDumpStream) {
        const std::string dump = MavTagDump(mMovie->UserData());
        std::fwrite(dump.data(), 1, dump.size(), mDumpStream);
        std::fflush(mDumpStream);
    }
    {
        CMPEG4File file(mOutputPath);
        err = file.Error();
        if (err == noErr)
            err = file.InsertUserData(&mMovie->UserData());
    }
    if (err) {
        ::unlink(mOutputPath.c_str());
        if (err == dskFulErr)
            SetDiskFullError(location);
        else
            SetError(err, kTagsFailed, kTagsFailedDetail, true);
        return err;
    }

    // 7. The new file must be there.
    struct stat st;
    if (::stat(mOutputPath.c_str(), &st) != 0) {
        err = statusOfErrno(errno);
        ::unlink(mOutputPath.c_str());
        SetError(err, kAnalyzeFailed, nullptr, true);
        return err;
    }

    // 9. The final name: unique in the location, never replacing anything.
    std::string finalPath;
    for (int attempt = 0;; ++attempt) {
        std::string finalName;
        err = JorvGetUniqueHFSFilename(location, target, &finalName);
        if (err)
            break;
        finalPath = MavJoin(location, finalName);
        if (::renameat2(AT_FDCWD, mOutputPath.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) == 0)
            break;
        err = statusOfErrno(errno);
        if (errno != EEXIST || attempt >= 5)
            break;
    }
    if (err) {
        ::unlink(mOutputPath.c_str());
        SetError(err, nullptr, nullptr, false);
        return err;
    }
    mOutputPath = finalPath;

    // 10. The music libraries' entries for the source point at the new file (in memory: the
    // libraries are written when the group or the batch ends).
    OSStatus firstErr = noErr;
    bool repointed = false;    // a library now names the new file: the source waits for its write
    bool keepSource = false;   // a library that is not edited names (or might name) the source
    if (mUpdateITunes != 0 && mLibrary) {
        QString detail;
        firstErr = mLibrary->Update(QString::fromStdString(mSourcePath), QString::fromStdString(finalPath),
                                    ResultFacts(finalPath), &detail);
        if (firstErr)
            SetError(firstErr, kLibraryFailed, detail.toStdString().c_str(), true);
        repointed = mLibrary->WaitsForWrite(QString::fromStdString(mSourcePath));
        keepSource = !repointed && !mLibrary->MayDeleteNow(QString::fromStdString(mSourcePath));
    }

    // The new file must be on disk before anything relies on it: before its source is deleted
    // and before a library entry pointing at it is written.
    if (firstErr == noErr && (mDeleteSource || repointed)) {
        firstErr = SyncToDisk(finalPath);
        if (firstErr == dskFulErr)
            SetDiskFullError(location);
        else if (firstErr)
            SetError(firstErr, nullptr, nullptr, true);
    }

    // 11. The source goes only when the new file is complete: it opens again as audio of the
    // source's duration. A source whose library entry now points at the new file goes only once
    // the library is written (WriteLibrary); until then the library still names the source.
    bool deferred = false;
    if (firstErr == noErr && mDeleteSource) {
        if (!VerifyResult(finalPath, convertedSeconds)) {
            firstErr = kMediaInvalidErr;
            SetError(firstErr, kAnalyzeFailed, nullptr, true);
        } else if (repointed) {
            mSourcesAfterLibrary.push_back({mSourcePath, finalPath});
            deferred = true;
        } else if (keepSource) {
            // Deleting it would leave that library's entry pointing at nothing: it stays, and
            // the item is reported as the library's failure (its text was shown when the
            // libraries were opened).
            Report("failed", mSourcePath, kLibraryFailed);
            deferred = true;
        } else if (::unlink(mSourcePath.c_str()) != 0) {
            firstErr = statusOfErrno(errno);
            SetError(firstErr, kDeleteFailed, kDeleteFailedDetail, true);
        }
    }
    if (firstErr == noErr && !deferred)
        Report("converted", mSourcePath, finalPath);
    mState = kFinish;
    return firstErr;
}

OSStatus CConverterTask::SyncToDisk(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return statusOfErrno(errno);
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (rc != 0)
        return statusOfErrno(e);
    // The folder holds the new name.
    const int dfd = ::open(MavParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return statusOfErrno(errno);
    rc = ::fsync(dfd);
    e = errno;
    ::close(dfd);
    return rc == 0 ? OSStatus(noErr) : statusOfErrno(e);
}

OSStatus CConverterTask::WriteLibrary() {
    QString detail;
    const OSStatus writeErr = mLibrary ? mLibrary->WriteAll(&detail) : OSStatus(noErr);
    std::vector<PendingSource> pending;
    pending.swap(mSourcesAfterLibrary);
    OSStatus err = writeErr;
    if (writeErr)
        SetError(writeErr, kLibraryFailed, detail.toStdString().c_str(), true);
    for (const PendingSource &p : pending) {
        if (mLibrary && !mLibrary->MayDeleteAfterWrite(QString::fromStdString(p.source))) {
            // A library that could not be written still names this source: it stays, and its
            // new file with it.
            Report("failed", p.source, kLibraryFailed);
        } else if (::unlink(p.source.c_str()) != 0) {
            const OSStatus e = statusOfErrno(errno);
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
