// The converter's framework: arrays, iterators that survive changes, sorting and searching,
// broadcasters and listeners, Pascal strings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LBroadcaster.h"
#include "LComparator.h"
#include "LException.h"
#include "LListener.h"
#include "LString.h"
#include "TArray.h"
#include "ZBroadcastMessage.h"

namespace {

// Walks forward with a typed iterator and collects copies, so each test can compare the whole
// contents at once.
std::vector<int> Contents(const TArray<int>& array) {
  std::vector<int> out;
  TArrayIterator<int> it(array);
  int v = 0;
  while (it.Next(v)) out.push_back(v);
  return out;
}

// The caller owns the returned array; the number comparator is used only when sortedNumbers is
// set.
TArray<int>* MakeArray(std::initializer_list<int> values, bool sortedNumbers = false) {
  auto* a = new TArray<int>(sortedNumbers ? LLongComparator::GetComparator() : nullptr);
  for (int v : values) a->AddItem(v);
  return a;
}

}  // namespace

TEST(Array, IndexesRunFromOneAndZeroMeansNotFound) {
  std::unique_ptr<TArray<int>> a(MakeArray({10, 20, 30}));
  int v = 0;
  EXPECT_FALSE(a->FetchItemAt(0, v));
  EXPECT_TRUE(a->FetchItemAt(1, v));
  EXPECT_EQ(v, 10);
  EXPECT_FALSE(a->FetchItemAt(4, v));
  EXPECT_EQ(a->FetchIndexOf(30), 3);
  EXPECT_EQ(a->FetchIndexOf(99), 0);
  // Two copies of 15 inserted at index 2 push 20 and 30 back.
  a->InsertItemsAt(2, 2, 15);
  EXPECT_EQ(Contents(*a), (std::vector<int>{10, 15, 15, 20, 30}));
  // At index 4 of {10, 15, 15, 20, 30}, only 20 and 30 are left to remove.
  a->RemoveItemsAt(10, 4);  // more than there are: up to the end
  EXPECT_EQ(Contents(*a), (std::vector<int>{10, 15, 15}));
  a->Remove(15);  // the first equal item only
  EXPECT_EQ(Contents(*a), (std::vector<int>{10, 15}));
  // With two items the move exchanges them and the first swap exchanges them back, so the order is
  // unchanged.
  a->MoveItem(1, 2);
  a->SwapItems(1, 2);
  a->SwapItems(1, 5);  // out of range: nothing
  EXPECT_EQ(Contents(*a), (std::vector<int>{10, 15}));
}

TEST(Array, AddingIsRefusedWhileLockedAndLocksNest) {
  TArray<int> a;
  a.Lock();
  a.Lock();
  // Two locks need two unlocks: after only one, adding is still refused with index 0.
  EXPECT_EQ(a.AddItem(1), 0);
  a.Unlock();
  EXPECT_EQ(a.AddItem(1), 0);
  a.Unlock();
  EXPECT_EQ(a.AddItem(1), 1);
  EXPECT_FALSE(a.IsLocked());
}

TEST(Array, SortOrdersSignedNumbersAndSearchIsBinaryWhenSorted) {
  // Counts around the gap thresholds (count / 9 against 1, 4, 13, 40, 121).
  for (int count : {0, 1, 2, 9, 36, 37, 117, 118, 400, 1100}) {
    TArray<int> a(LLongComparator::GetComparator());
    std::vector<int> expected;
    // A seed derived from each count makes every run repeatable.
    unsigned seed = 12345u + unsigned(count);
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      // seed >> 8 fits in an int and is never negative, so the values fall between -1000 and 1000.
      const int v = int(seed >> 8) % 2001 - 1000;
      a.AddItem(v);
      expected.push_back(v);
    }
    a.Sort();
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(a.IsSorted());
    EXPECT_EQ(Contents(a), expected) << count;
    // -1000 and 999 may or may not be present, while 5000 never is; the expected index comes from
    // lower_bound.
    for (int v : {-1000, 0, 999, 5000}) {
      const ArrayIndex found = a.FetchIndexOf(v);
      const auto pos = std::lower_bound(expected.begin(), expected.end(), v);
      if (pos == expected.end() || *pos != v)
        EXPECT_EQ(found, 0) << count << " " << v;
      else
        EXPECT_EQ(found, ArrayIndex(pos - expected.begin()) + 1) << count << " " << v;  // the first equal
    }
  }
}

TEST(Array, KeepSortedArrayInsertsInOrderAndNewComparatorResorts) {
  // keepSorted is true, so each AddItem is placed by the comparator rather than appended at the
  // end.
  TArray<int> a(LLongComparator::GetComparator(), true);
  for (int v : {5, -3, 9, 0, 5}) a.AddItem(v);
  EXPECT_EQ(Contents(a), (std::vector<int>{-3, 0, 5, 5, 9}));
  // The byte comparator orders the little-endian bytes of these numbers differently.
  a.SetComparator(LComparator::GetComparator(), false);
  EXPECT_TRUE(a.IsSorted());
  std::vector<int> bytes = Contents(a);
  EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end(), [](int x, int y) {
    return LComparator::BlockCompare(&x, &y, 4, 4) < 0;
  }));
}

TEST(Array, OwnedComparatorIsDeletedSharedOnesNever) {
  // A local struct cannot capture, so the count lives in a static.
  static int deleted = 0;
  struct Counting : LLongComparator {
    ~Counting() override { ++deleted; }
  };
  {
    // The third argument gives the array ownership of the Counting comparator.
    TArray<int> a(new Counting, false, true);
    a.SetComparator(LLongComparator::GetComparator(), false);  // replaces and deletes the owned one
    EXPECT_EQ(deleted, 1);
  }
  // Leaving the scope destroys the array but not the shared comparator, so the count stays at 1.
  EXPECT_EQ(deleted, 1);
  // Byte comparison: a prefix sorts first, and otherwise the first differing byte decides against
  // a longer run.
  EXPECT_EQ(LComparator::GetComparator()->Compare("ab", "abc", 2, 3), -1);
  EXPECT_EQ(LComparator::GetComparator()->Compare("b", "abc", 1, 3), 1);
}

TEST(ArrayIterator, SurvivesRemovalAndInsertionDuringTheWalk) {
  struct Case {
    const char* name;
    std::function<void(TArray<int>&, int current)> change;
    std::vector<int> visited;
  };
  // Each case changes the array while the walk sits on one item, and visited lists what the walk
  // still returns. Removing 2 and 3 while on 2 skips 3; inserting before the current item adds
  // nothing to the walk; inserting 9 right after 3 makes it the next item; an item appended at the
  // end is reached.
  const std::vector<Case> cases = {
      {"remove current", [](TArray<int>& a, int v) { if (v == 2) a.RemoveItemsAt(1, a.FetchIndexOf(2)); },
       {1, 2, 3, 4, 5}},
      {"remove current and next", [](TArray<int>& a, int v) { if (v == 2) a.RemoveItemsAt(2, a.FetchIndexOf(2)); },
       {1, 2, 4, 5}},
      {"remove before current", [](TArray<int>& a, int v) { if (v == 3) a.RemoveItemsAt(2, 1); },
       {1, 2, 3, 4, 5}},
      {"remove every item as it is met", [](TArray<int>& a, int v) { a.Remove(v); }, {1, 2, 3, 4, 5}},
      {"insert before current", [](TArray<int>& a, int v) { if (v == 3) a.InsertItemsAt(2, 1, 0); },
       {1, 2, 3, 4, 5}},
      {"insert right after current", [](TArray<int>& a, int v) { if (v == 3) a.InsertItemsAt(1, 4, 9); },
       {1, 2, 3, 9, 4, 5}},
      {"append during the walk", [](TArray<int>& a, int v) { if (v == 5) a.AddItem(6); }, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TArray<int>> a(MakeArray({1, 2, 3, 4, 5}));
    TArrayIterator<int> it(*a);
    std::vector<int> visited;
    int v = 0;
    while (it.Next(v)) {
      visited.push_back(v);
      // The change runs after the value is recorded, so a removed current item has already been
      // counted.
      c.change(*a, v);
    }
    EXPECT_EQ(visited, c.visited) << c.name;
  }
}

TEST(ArrayIterator, WalksBackwardFromTheEndAndOutlivesItsArray) {
  auto* a = MakeArray({1, 2, 3});
  // Starting from_End, the first Previous yields 3.
  TArrayIterator<int> it(*a, LArrayIterator::from_End);
  std::vector<int> seen;
  int v = 0;
  while (it.Previous(v)) {
    seen.push_back(v);
    if (v == 2) a->RemoveItemsAt(1, 2);  // the current one: the walk goes on with 1
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
  delete a;
  EXPECT_FALSE(it.Next(v));  // the array is gone: the iterator stops, it does not crash
}

namespace {
struct Recorder : LListener {
  std::vector<std::pair<MessageT, void*>> heard;
  std::function<void(MessageT)> onMessage;
  void ListenToMessage(MessageT message, void* param) override {
    heard.emplace_back(message, param);
    if (onMessage) onMessage(message);
  }
};
}  // namespace

TEST(Broadcaster, ListenersHearInOrderOnceEachAndMayLeaveDuringABroadcast) {
  LBroadcaster b;
  Recorder r1, r2, r3;
  std::vector<int> order;
  // r1 comes first, so removing r2 here keeps r2 from hearing this same broadcast, and r1 leaves
  // as well.
  r1.onMessage = [&](MessageT) { order.push_back(1); b.RemoveListener(&r2); b.RemoveListener(&r1); };
  r2.onMessage = [&](MessageT) { order.push_back(2); };
  r3.onMessage = [&](MessageT) { order.push_back(3); };
  b.AddListener(&r1);
  b.AddListener(&r2);
  b.AddListener(&r3);
  b.AddListener(&r1);  // already there: not added twice
  ZBroadcastMessage msg;
  msg.mValue = 42;
  b.BroadcastMessage(7, &msg);
  // Only 1 and 3: r1 heard once despite the second AddListener, and r2 was removed before its
  // turn.
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_FALSE(r1.HasBroadcaster(&b));
  EXPECT_TRUE(r3.HasBroadcaster(&b));
  ASSERT_EQ(r3.heard.size(), 1u);
  // The param pointer reaches listeners unchanged, so the record's fields can be read back.
  EXPECT_EQ(static_cast<ZBroadcastMessage*>(r3.heard[0].second)->mValue, 42);

  r3.StopListening();
  // r3 has stopped listening, so message 8 is not recorded.
  b.BroadcastMessage(8);
  b.StopBroadcasting();
  r3.StartListening();
  // The broadcaster has stopped, so 9 reaches no one even though r3 listens again.
  b.BroadcastMessage(9);
  EXPECT_EQ(r3.heard.size(), 1u);
}

TEST(Broadcaster, DyingBroadcasterSays202AndDetachesDyingListenerDetaches) {
  Recorder r;
  auto* b = new LBroadcaster;
  b->AddListener(&r);
  {
    Recorder shortLived;
    // shortLived dies at the closing brace, and its destructor detaches it from b.
    b->AddListener(&shortLived);
  }  // detaches itself: the broadcast below must not reach it
  b->BroadcastMessage(1);
  delete b;
  // r heard message 1, then msg_BroadcasterDied, sent while b was being deleted, with b as the
  // parameter.
  ASSERT_EQ(r.heard.size(), 2u);
  EXPECT_EQ(r.heard[1].first, msg_BroadcasterDied);
  EXPECT_EQ(r.heard[1].second, b);
  EXPECT_FALSE(r.HasBroadcaster(b));

  // A listener that deletes itself while hearing a broadcast.
  LBroadcaster b2;
  auto* selfDeleting = new Recorder;
  Recorder after;
  // The listener deletes itself inside ListenToMessage, and the broadcast must still reach the
  // listener added after it.
  selfDeleting->onMessage = [&](MessageT) { delete selfDeleting; };
  b2.AddListener(selfDeleting);
  b2.AddListener(&after);
  b2.BroadcastMessage(5);
  EXPECT_EQ(after.heard.size(), 1u);
}

TEST(Strings, PascalCopiesAppendsAndComparisons) {
  unsigned char src[] = {5, 'h', 'e', 'l', 'l', 'o'};
  unsigned char dst[4];
  LString::CopyPStr(src, dst, sizeof dst);  // at most size - 1 characters
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(std::memcmp(dst + 1, "hel", 3), 0);
  unsigned char base[8] = {2, 'a', 'b'};
  // The room is 8 - 1 - 2 = 5, exactly the five characters of hello, which gives length 7.
  LString::AppendPStr(base, src, sizeof base);
  EXPECT_EQ(base[0], 7);
  EXPECT_EQ(std::memcmp(base + 1, "abhello", 7), 0);

  LStr255 s("Error #");
  // Append returns the string, so calls chain; -128 is appended as its decimal digits.
  s.Append(-128).Append(".");
  EXPECT_EQ(s.ToStdString(), "Error #-128.");
  LStr255 big(std::string(300, 'x'));
  // 300 characters are cut to the 255 that a length byte allows.
  EXPECT_EQ(big.Length(), 255);

  EXPECT_EQ(LString::CompareBytes("abc", "abd", 3, 3), -1);
  EXPECT_EQ(LString::CompareBytes("ab", "abc", 2, 3), -1);
  EXPECT_EQ(LString::CompareBytes("abc", "abc", 3, 3), 0);
  // 'b' beats 'a' at the first byte, so the lengths do not matter.
  EXPECT_EQ(LString::CompareBytes("b", "abc", 1, 3), 1);
}

TEST(Exception, CarriesItsNumber) {
  try {
    LException::Throw(FourCC("nilP"));
    FAIL();
  } catch (const LException& e) {
    // The error code is the four-character code as a signed 32-bit number, and what() shows it
    // quoted.
    EXPECT_EQ(e.GetErrorCode(), std::int32_t(FourCC("nilP")));
    EXPECT_STREQ(e.what(), "LException 'nilP'");
  }
}
