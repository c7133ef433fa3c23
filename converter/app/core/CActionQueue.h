#pragma once
// The action queue shared by the main thread (which appends batches and trims them) and the
// conversion task (which takes actions from the head). One mutex guards it, so an append waits
// while the task searches instead of being refused.
//
// A batch is the run of actions of one drop or open: groups of 'strt', 'pref', then 'conv',
// 'fold' and 'pop ' actions, closed by one 'stop'. The task only ever takes actions of a batch
// whose 'stop' is queued (TakeFirstOfCompleteBatch), so a batch still being appended - or one
// whose destination is still to be asked for - is never entered.
#include "CAACAction.h"
#include "CActionComparator.h"

#include <functional>
#include <mutex>
#include <vector>

class CActionQueue {
public:
    // Asks the user for the destination of a batch whose 'strt's are empty; returns 0 and the
    // chosen folder, or an error (-128 when cancelled). Main thread only.
    using DestinationChooser = std::function<int(std::string *folder)>;
    // Posts the task request 'run '; returns the posting result.
    using RunPoster = std::function<int()>;

    CActionQueue();
    void SetDestinationChooser(DestinationChooser chooser) { mChooser = std::move(chooser); }
    void SetRunPoster(RunPoster poster) { mRunPoster = std::move(poster); }

    // Appends a copy of the action and applies the queue's rules: a 'pop ' right after a 'fold'
    // removes both (an empty folder leaves nothing); a 'stop' closes the batch, asking once for
    // the destination of every empty 'strt' of the batch, and posts 'run '. A cancelled or
    // failed question, or an append that fails, withdraws the whole batch and returns the error
    // (1 for a failed append). A 'stop' that would close an empty batch is not appended
    // (-128). Main thread only.
    int QueueAction(const CAACAction &action);
    int QueueAction(uint32_t kind, const CDragFlavor *flavor);
    int QueueAction(uint32_t kind, const std::string &spec, uint32_t param1, uint64_t param2);

    // Task side. Takes the head action when a complete batch is waiting (a 'stop' is queued).
    bool TakeFirstOfCompleteBatch(CAACAction *out);
    // Whether a complete batch is waiting (a 'stop' is queued; all 'stop's compare equal).
    bool HasCompleteBatch() const;
    // Removes the queued actions of a window: from the head when that window's batch is the
    // current one, else from its first 'strt'; removing stops before a 'strt' of another window
    // and starts again at the next 'strt' of this window. Returns the removed actions.
    std::vector<CAACAction> RemoveDragActionsForWindow(uint64_t window, uint64_t currentWindow);

    // Whether a destination question is open (main thread): a new batch must wait for its end
    // before it is queued, so that each batch gets its own question.
    bool IsAskingDestination() const { return mQuestionsOpen > 0; }

    std::vector<CAACAction> Snapshot() const;
    size_t Count() const;

    // For tests: makes the next append fail as if memory had run out.
    void FailNextAppendForTesting() { mFailNextAppend = true; }

private:
    size_t previousStopEnd() const;   // index after the last 'stop' (0 when none); lock held
    void withdrawBatch();             // lock held
    void withdrawRange(size_t from, size_t end);   // lock held

    mutable std::mutex mMutex;
    std::vector<CAACAction> mActions;
    CActionComparator mComparator;
    DestinationChooser mChooser;
    RunPoster mRunPoster;
    bool mFailNextAppend = false;
    int mQuestionsOpen = 0;   // main thread only
};
