#include "CConversionJob.h"

#include "CAACExporter.h"
#include "CMPEG4File.h"
#include "CMediaSource.h"
#include "ConversionTexts.h"
#include "ConverterNames.h"
#include "TagDump.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using namespace conversion_texts;

// The dump of several jobs' tags must not interleave line by line.
std::mutex gDumpMutex;
}  // namespace

int MavDefaultSimultaneousConversions() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(std::min(n, 64u));
}

CConversionJob::CConversionJob(Input input, std::unique_ptr<CMediaSource> movie)
    : mInput(std::move(input)), mMovie(std::move(movie)), mDuration(mMovie ? mMovie->Duration() : 0.0) {}

CConversionJob::~CConversionJob() = default;

std::shared_ptr<CConversionJob> CConversionJob::Decided(Input input, Failure failure, std::string skipReason) {
    auto job = std::make_shared<CConversionJob>(std::move(input), nullptr);
    job->mFailure = std::move(failure);
    job->mSkipReason = std::move(skipReason);
    job->mRemoved = true;
    job->mDone.store(true);
    return job;
}

void CConversionJob::Run(const std::function<void()> &onProgress) {
    Failure failure;
    auto fail = [&](OSStatus err, const char *text, const char *detail, bool canContinue) {
        failure = {err, text ? text : "", detail ? detail : "", canContinue};
    };
    std::string output;
    double convertedSeconds = 0.0;
    bool cancelled = false;
    {
        std::lock_guard lock(mMutex);
        cancelled = mCancelled;
    }
    // 3. The unfinished file: a hidden name that says what it is, created exclusively so that
    // nothing the batch did not create is ever written over.
    if (!cancelled) {
        const int fd = MavCreateUnfinishedFile(mInput.location, mInput.name, &output);
        if (fd < 0) {
            output.clear();
            const OSStatus err = MavStatusOfErrno(-fd);
            if (err == afpAccessDenied)
                fail(err, kNotWritable, kNotWritableDetail, false);
            else
                fail(err, nullptr, nullptr, false);   // a full disk included: the task names it
        } else {
            ::close(fd);
        }
    }

    // 4. Export.
    if (!cancelled && failure.error == noErr) {
        CAACExporter exporter;
        exporter.SetSettings(mInput.settings);
        exporter.SetProgressProc([&](CAACExporter::ProgressMessage message, int32_t fraction) -> OSStatus {
            if (message == CAACExporter::kProgressUpdate)
                mFraction.store(double(fraction) / 65536.0);
            else if (message == CAACExporter::kProgressClose)
                mFraction.store(1.0);
            if (onProgress)
                onProgress();
            return noErr;
        });
        bool valid = true;
        if (exporter.Validate(*mMovie, valid) != noErr)
            valid = true;
        OSStatus err = kMediaInvalidErr;
        if (valid) {
            {
                std::lock_guard lock(mMutex);
                cancelled = mCancelled;
                mExporter = cancelled ? nullptr : &exporter;
            }
            if (!cancelled)
                err = exporter.ConvertToFile(*mMovie, output);
            std::lock_guard lock(mMutex);
            mExporter = nullptr;
            cancelled = mCancelled;
        }
        if (!cancelled && err != noErr) {
            if (err == afpAccessDenied)
                fail(err, kNotWritable, kNotWritableDetail, false);
            else if (err == dskFulErr)
                fail(err, nullptr, nullptr, false);
            else if (err == kMediaNoAudioErr)
                fail(err, kNoAudio, kNoAudioDetail, true);
            else
                fail(err, kEncodingFailed, kEncodingFailedDetail, true);
        }
        convertedSeconds = exporter.ConvertedSeconds();
    }

    // 5. Tags. A file that could not be tagged is not kept half finished.
    if (!cancelled && failure.error == noErr) {
        if (mInput.dumpStream) {
            const std::string dump = MavTagDump(mMovie->UserData(), mMovie->UncarriedTags());
            std::lock_guard lock(gDumpMutex);   // one source's dump stays in one piece
            std::fwrite(dump.data(), 1, dump.size(), mInput.dumpStream);
            std::fflush(mInput.dumpStream);
        }
        CMPEG4File file(output);
        OSStatus err = file.Error();
        if (err == noErr)
            err = file.InsertUserData(&mMovie->UserData());
        if (err == dskFulErr)
            fail(err, nullptr, nullptr, false);
        else if (err)
            fail(err, kTagsFailed, kTagsFailedDetail, true);
    }

    // 7. The new file must be there.
    struct stat st;
    if (!cancelled && failure.error == noErr && ::stat(output.c_str(), &st) != 0)
        fail(MavStatusOfErrno(errno), kAnalyzeFailed, nullptr, true);

    {
        std::lock_guard lock(mMutex);
        cancelled = cancelled || mCancelled;
        if ((cancelled || failure.error != noErr) && !output.empty())
            ::unlink(output.c_str());
        if (cancelled && failure.error == noErr)
            failure = {userCanceledErr, {}, {}, false};
        mRemoved = failure.error != noErr;
        mOutputPath = failure.error == noErr ? output : std::string();
        mConvertedSeconds = convertedSeconds;
        mFailure = failure;
        mDone.store(true);
    }
    mEnded.notify_all();
    if (onProgress)
        onProgress();
}

void CConversionJob::Cancel() {
    std::lock_guard lock(mMutex);
    mCancelled = true;
    if (mExporter)
        mExporter->Cancel();
}

void CConversionJob::Discard() {
    Cancel();
    std::unique_lock lock(mMutex);
    mEnded.wait(lock, [this] { return mDone.load(); });
    if (!mRemoved && !mOutputPath.empty())
        ::unlink(mOutputPath.c_str());
    mRemoved = true;
}

CJobWorkers::~CJobWorkers() {
    {
        std::lock_guard lock(mMutex);
        mQuit = true;
    }
    mCond.notify_all();
    for (std::thread &t : mThreads)
        t.join();
}

void CJobWorkers::Start(std::shared_ptr<CConversionJob> job, int count) {
    {
        std::lock_guard lock(mMutex);
        mWaiting.push_back(std::move(job));
        if (mIdle == 0 && int(mThreads.size()) < count)
            mThreads.emplace_back([this] { Work(); });
    }
    mCond.notify_one();
}

void CJobWorkers::Work() {
    for (;;) {
        std::shared_ptr<CConversionJob> job;
        {
            std::unique_lock lock(mMutex);
            ++mIdle;
            mCond.wait(lock, [this] { return mQuit || !mWaiting.empty(); });
            --mIdle;
            if (mWaiting.empty())
                return;   // quitting
            job = std::move(mWaiting.front());
            mWaiting.pop_front();
        }
        job->Run(mOnEvent);
    }
}
