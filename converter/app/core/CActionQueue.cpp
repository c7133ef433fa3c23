#include "CActionQueue.h"

#include <algorithm>
#include <new>

CActionQueue::CActionQueue() = default;

size_t CActionQueue::previousStopEnd() const {
    const CAACAction stop = CAACAction::Make(mav::kStop);
    for (size_t i = mActions.size(); i > 0; --i)
        if (mComparator.IsEqualTo(mActions[i - 1], stop))
            return i;
    return 0;
}

void CActionQueue::withdrawBatch() {
    mActions.erase(mActions.begin() + std::ptrdiff_t(previousStopEnd()), mActions.end());
}

int CActionQueue::QueueAction(const CAACAction &action) {
    if (action.mKind != mav::kStop) {
        std::lock_guard lock(mMutex);
        try {
            if (mFailNextAppend) {
                mFailNextAppend = false;
                throw std::bad_alloc();
            }
            mActions.push_back(action);
        } catch (const std::bad_alloc &) {
            withdrawBatch();
            return 1;
        }
        // An empty folder produces nothing: its 'fold' and 'pop ' cancel out.
        const size_t n = mActions.size();
        if (action.mKind == mav::kPop && n >= 2 && mActions[n - 2].mKind == mav::kFold)
            mActions.erase(mActions.end() - 2, mActions.end());
        return 0;
    }

    // A 'stop': the destination question comes first, with the queue unlocked (it shows a
    // dialog), and the 'stop' is appended only once every 'strt' of the batch has its folder, so
    // the task never sees a batch with an unanswered destination. The batch is the run of actions
    // queued before the question: whatever is appended while it is open belongs to a later batch,
    // which neither takes this answer nor starts with this 'stop'.
    bool needsQuestion = false;
    size_t from = 0, end = 0;
    {
        std::lock_guard lock(mMutex);
        from = previousStopEnd();
        end = mActions.size();
        // Nothing of this batch is left (withdrawn, or no item could be queued): no 'stop'.
        if (from == end)
            return userCanceledErr;
        for (size_t i = from; i < end; ++i)
            if (mActions[i].mKind == mav::kStrt && mActions[i].mSpec.empty())
                needsQuestion = true;
    }
    std::string chosen;
    int err = 0;
    if (needsQuestion) {
        ++mQuestionsOpen;
        err = mChooser ? mChooser(&chosen) : userCanceledErr;
        --mQuestionsOpen;
        if (err == 0 && chosen.empty())
            err = userCanceledErr;
    }
    {
        std::lock_guard lock(mMutex);
        // Meanwhile the task may have taken earlier batches from the head: the batch now starts
        // after the last 'stop' and keeps its length.
        const size_t length = end - from;
        from = previousStopEnd();
        end = std::min(from + length, mActions.size());
        if (err != 0) {
            withdrawRange(from, end);
            return err;
        }
        if (needsQuestion)
            for (size_t i = from; i < end; ++i)
                if (mActions[i].mKind == mav::kStrt && mActions[i].mSpec.empty())
                    mActions[i].mSpec = chosen;
        try {
            if (mFailNextAppend) {
                mFailNextAppend = false;
                throw std::bad_alloc();
            }
            mActions.insert(mActions.begin() + std::ptrdiff_t(end), action);
        } catch (const std::bad_alloc &) {
            withdrawRange(from, end);
            return 1;
        }
    }
    return mRunPoster ? mRunPoster() : 0;
}

void CActionQueue::withdrawRange(size_t from, size_t end) {
    end = std::min(end, mActions.size());
    if (from < end)
        mActions.erase(mActions.begin() + std::ptrdiff_t(from), mActions.begin() + std::ptrdiff_t(end));
}

int CActionQueue::QueueAction(uint32_t kind, const CDragFlavor *flavor) {
    return QueueAction(CAACAction::FromFlavor(kind, flavor));
}

int CActionQueue::QueueAction(uint32_t kind, const std::string &spec, uint32_t param1, uint64_t param2) {
    return QueueAction(CAACAction::Make(kind, spec, param1, param2));
}

bool CActionQueue::TakeFirstOfCompleteBatch(CAACAction *out) {
    std::lock_guard lock(mMutex);
    if (previousStopEnd() == 0)
        return false;
    *out = std::move(mActions.front());
    mActions.erase(mActions.begin());
    return true;
}

bool CActionQueue::HasCompleteBatch() const {
    std::lock_guard lock(mMutex);
    return previousStopEnd() != 0;
}

std::vector<CAACAction> CActionQueue::RemoveDragActionsForWindow(uint64_t window, uint64_t currentWindow) {
    std::lock_guard lock(mMutex);
    bool removing = window != 0 && window == currentWindow;
    std::vector<CAACAction> kept, removed;
    kept.reserve(mActions.size());
    for (CAACAction &a : mActions) {
        if (a.mKind == mav::kStrt)
            removing = a.mParam2 == window;
        (removing ? removed : kept).push_back(std::move(a));
    }
    mActions = std::move(kept);
    return removed;
}

std::vector<CAACAction> CActionQueue::Snapshot() const {
    std::lock_guard lock(mMutex);
    return mActions;
}

size_t CActionQueue::Count() const {
    std::lock_guard lock(mMutex);
    return mActions.size();
}
