// The action queue's rules and the comparator that finds complete batches.
#include "CActionQueue.h"

#include <gtest/gtest.h>

namespace {
using A = CAACAction;
A strt(uint64_t window, const std::string &dest = "/dest") { return A::Make(mav::kStrt, dest, 0, window); }
A fold(const std::string &p) { return A::Make(mav::kFold, p); }
A conv(const std::string &p) { return A::Make(mav::kConv, p); }
A pop() { return A::Make(mav::kPop); }
A stop() { return A::Make(mav::kStop); }
A pref(OSType key, uint64_t value) { return A::Make(mav::kPref, "/dest", key, value); }

std::vector<uint32_t> kinds(const CActionQueue &q) {
    std::vector<uint32_t> k;
    for (const A &a : q.Snapshot())
        k.push_back(a.mKind);
    return k;
}
}  // namespace

TEST(MavletComparator, EqualityByKind) {
    struct Case { A a, b; bool equal; };
    A stopWithJunk = stop();
    stopWithJunk.mParam1 = 7;
    stopWithJunk.mSpec = "/x";
    A convOtherType = conv("/a");
    convOtherType.mParam1 = FourCC("AIFF");
    A foldOtherParam = fold("/a");
    foldOtherParam.mParam2 = 9;
    const Case cases[] = {
        {stop(), stopWithJunk, true},            // every two 'stop's are equal
        {pop(), A::Make(mav::kPop, "/y", 3, 4), true},
        {pref(FourCC("Ebtr"), 13), pref(FourCC("Ebtr"), 13), true},
        {pref(FourCC("Ebtr"), 13), pref(FourCC("Ebtr"), 14), false},
        {fold("/a"), foldOtherParam, true},      // folders compare by their path only
        {fold("/a"), fold("/b"), false},
        {conv("/a"), conv("/a"), true},
        {conv("/a"), convOtherType, false},
        {strt(1), strt(1), true},
        {strt(1), strt(2), false},               // another window
        {strt(1, "/d1"), strt(1, "/d2"), false},
    };
    CActionComparator c;
    for (const Case &k : cases)
        EXPECT_EQ(c.Compare(k.a, k.b) == 0, k.equal) << FourCCString(k.a.mKind);
    // Different kinds: the signed difference of their codes, both ways.
    EXPECT_EQ(c.Compare(stop(), pop()), int32_t(mav::kStop - mav::kPop));
    EXPECT_LT(c.Compare(conv("/a"), conv("/b")) * c.Compare(conv("/b"), conv("/a")), 0);
}

TEST(MavletQueue, EmptyFoldersCollapseFromTheInsideOut) {
    CActionQueue q;
    for (const A &a : {strt(1), pref(FourCC("Ebtr"), 13), fold("/f"), fold("/f/a"), fold("/f/a/b"), pop(), pop()})
        ASSERT_EQ(q.QueueAction(a), 0);
    EXPECT_EQ(kinds(q), (std::vector<uint32_t>{mav::kStrt, mav::kPref, mav::kFold}));
    q.QueueAction(conv("/f/song.aif"));
    q.QueueAction(fold("/f/empty"));
    q.QueueAction(pop());
    q.QueueAction(pop());
    EXPECT_EQ(kinds(q), (std::vector<uint32_t>{mav::kStrt, mav::kPref, mav::kFold, mav::kConv, mav::kPop}));
}

TEST(MavletQueue, OneQuestionPerBatchFillsEveryEmptyStart) {
    CActionQueue q;
    int asked = 0, runs = 0;
    q.SetDestinationChooser([&](std::string *folder) { ++asked; *folder = "/chosen"; return 0; });
    q.SetRunPoster([&] { ++runs; return 0; });
    // An earlier complete batch keeps its empty start: it is not part of this batch.
    q.QueueAction(strt(1, "/given"));
    q.QueueAction(conv("/given/x.aif"));
    ASSERT_EQ(q.QueueAction(stop()), 0);
    EXPECT_EQ(asked, 0);
    q.QueueAction(strt(2, ""));
    q.QueueAction(conv("/a/1.aif"));
    q.QueueAction(strt(2, "/fixed"));
    q.QueueAction(conv("/a/2.aif"));
    q.QueueAction(strt(2, ""));
    q.QueueAction(conv("/a/3.aif"));
    ASSERT_EQ(q.QueueAction(stop()), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(runs, 2);
    std::vector<std::string> starts;
    for (const A &a : q.Snapshot())
        if (a.mKind == mav::kStrt)
            starts.push_back(a.mSpec);
    EXPECT_EQ(starts, (std::vector<std::string>{"/given", "/chosen", "/fixed", "/chosen"}));
}

TEST(MavletQueue, CancelledQuestionOrFailedAppendWithdrawsTheWholeBatch) {
    for (const bool failAppend : {false, true}) {
        CActionQueue q;
        int runs = 0;
        q.SetRunPoster([&] { ++runs; return 0; });
        q.SetDestinationChooser([](std::string *) { return int(userCanceledErr); });
        q.QueueAction(strt(1, "/d"));
        q.QueueAction(conv("/d/x.aif"));
        q.QueueAction(stop());
        const std::vector<A> before = q.Snapshot();
        q.QueueAction(strt(1, failAppend ? "/d" : ""));
        q.QueueAction(pref(FourCC("Pdor"), 1));
        q.QueueAction(conv("/d/y.aif"));
        if (failAppend) {
            q.FailNextAppendForTesting();
            EXPECT_EQ(q.QueueAction(conv("/d/z.aif")), 1);
            // What the window then still sends for the batch changes nothing.
            EXPECT_NE(q.QueueAction(stop()), 0);
        } else {
            EXPECT_EQ(q.QueueAction(stop()), userCanceledErr);
        }
        EXPECT_EQ(q.Snapshot(), before) << failAppend;
        EXPECT_EQ(runs, 1);
    }
}

TEST(MavletQueue, WhatArrivesDuringTheQuestionIsALaterBatch) {
    // While the question of window 1's batch is open, the task finishes the batch before it and
    // a later batch (window 2) starts arriving: the answer and the 'stop' are window 1's alone.
    for (const bool answered : {true, false}) {
        CActionQueue q;
        q.SetRunPoster([] { return 0; });
        q.QueueAction(strt(9, "/done"));
        q.QueueAction(conv("/done/x.aif"));
        q.QueueAction(stop());
        q.QueueAction(strt(1, ""));
        q.QueueAction(conv("/a/1.aif"));
        q.SetDestinationChooser([&](std::string *folder) {
            EXPECT_TRUE(q.IsAskingDestination());
            A taken;
            while (q.TakeFirstOfCompleteBatch(&taken)) {}   // the earlier batch is converted
            q.QueueAction(strt(2, ""));
            q.QueueAction(conv("/b/2.aif"));
            *folder = "/chosen";
            return answered ? 0 : int(userCanceledErr);
        });
        EXPECT_EQ(q.QueueAction(stop()), answered ? 0 : int(userCanceledErr));
        EXPECT_FALSE(q.IsAskingDestination());
        const std::vector<A> expected = answered
            ? std::vector<A>{strt(1, "/chosen"), conv("/a/1.aif"), stop(), strt(2, ""), conv("/b/2.aif")}
            : std::vector<A>{strt(2, ""), conv("/b/2.aif")};
        EXPECT_EQ(q.Snapshot(), expected) << answered;
    }
}

TEST(MavletQueue, TaskTakesOnlyFromCompleteBatches) {
    CActionQueue q;
    A out;
    EXPECT_FALSE(q.TakeFirstOfCompleteBatch(&out));
    q.QueueAction(strt(1));
    q.QueueAction(conv("/a.aif"));
    EXPECT_FALSE(q.HasCompleteBatch());
    EXPECT_FALSE(q.TakeFirstOfCompleteBatch(&out));   // its 'stop' is not queued yet
    q.QueueAction(stop());
    ASSERT_TRUE(q.TakeFirstOfCompleteBatch(&out));
    EXPECT_EQ(out, strt(1));
    EXPECT_EQ(q.Count(), 2u);
}

TEST(MavletQueue, RemovingAWindowsActions) {
    // Window 1's batch in progress (head), window 2's waiting batch, then another of window 1.
    auto fill = [](CActionQueue &q) {
        for (const A &a : {conv("/1/a"), stop(), strt(2), conv("/2/a"), stop(), strt(1), conv("/1/b"), stop(),
                           strt(3), conv("/3/a")})
            q.QueueAction(a);
    };
    struct Case { uint64_t window, current; std::vector<std::string> removedConvs; };
    const Case cases[] = {
        {2, 1, {"/2/a"}},                // a waiting batch of another window: only that one
        {1, 1, {"/1/a", "/1/b"}},        // the current window: from the head, and its later batch
        {1, 0, {"/1/b"}},                // window 1 without a batch in progress
        {4, 1, {}},
    };
    for (const Case &k : cases) {
        CActionQueue q;
        fill(q);
        std::vector<std::string> removed;
        for (const A &a : q.RemoveDragActionsForWindow(k.window, k.current))
            if (a.mKind == mav::kConv)
                removed.push_back(a.mSpec);
        EXPECT_EQ(removed, k.removedConvs) << k.window;
        for (const A &a : q.Snapshot()) {
            if (a.mKind == mav::kStrt) {
                EXPECT_NE(a.mParam2, k.window);
            }
        }
    }
}
