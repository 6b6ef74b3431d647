// ReferencePool: reuse of released records, its error texts, and its use from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/NetRecords.h"
#include "net/ReferencePool.h"

namespace Vorn {
namespace {

// A class that can be instantiated but does not derive from IReference, so it gets past the
// abstract check and fails the one after it.
struct Plain {};
// Leaves Clear without a body, which keeps it abstract.
class Abstract : public IReference {};
// A reference type local to this test, with one field that shows whether Clear has run.
class Record final : public IReference {
 public:
  int value = 0;
  void Clear() override { value = 0; }
};

// Turns the outcome into a string, so a case that throws nothing fails as a plain text mismatch.
// Only exceptions derived from std::exception are caught; others pass through.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// The pool is static and shared by all tests in the process. Emptying it on both sides lets each
// test count from zero and keeps its records from turning up in another.
class ReferencePoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ReferencePool::ClearAll(); }
  void TearDown() override { ReferencePool::ClearAll(); }
};

TEST_F(ReferencePoolTest, AReleasedRecordIsReusedCleared) {
  NetEvent* e = ReferencePool::Acquire<NetEvent>();
  // All three fields get values other than their defaults, otherwise a missing reset would not
  // show.
  e->TPCode = 2;
  e->EPCode = 3;
  e->Notice = "refused";
  ReferencePool::Release(e);
  NetEvent* again = ReferencePool::Acquire<NetEvent>();
  EXPECT_EQ(again, e);
  EXPECT_EQ(again->TPCode, 0);
  EXPECT_EQ(again->EPCode, 0);
  EXPECT_EQ(again->Notice, "");
  NetEvent* fresh = ReferencePool::Acquire<NetEvent>();  // the pool is empty again
  EXPECT_NE(fresh, e);
  ReferencePool::Release(again);
  ReferencePool::Release(fresh);
}

TEST_F(ReferencePoolTest, ReusesTheOldestReleasedRecordFirst) {
  NetData* a = ReferencePool::Acquire<NetData>();
  NetData* b = ReferencePool::Acquire<NetData>();
  a->Data = {1, 2, 3};
  // The release order a, b is what the two acquires below must repeat. Reading a afterwards is
  // possible because the pool keeps the object, and it shows that clearing happens on release, not
  // on the next acquire.
  ReferencePool::Release(a);
  ReferencePool::Release(b);
  EXPECT_TRUE(a->Data.empty());  // a pooled record holds no packet
  EXPECT_EQ(ReferencePool::Acquire<NetData>(), a);
  EXPECT_EQ(ReferencePool::Acquire<NetData>(), b);
  ReferencePool::Release(a);
  ReferencePool::Release(b);
}

TEST_F(ReferencePoolTest, ReleasingTwiceIsAnErrorAndKeepsOneCopy) {
  NetData* d = ReferencePool::Acquire<NetData>();
  ReferencePool::Release(d);
  EXPECT_EQ(ErrorOf([&] { ReferencePool::Release(d); }), "The reference has been released.");
  EXPECT_EQ(ReferencePool::GetReferenceCollection(ReferenceType::Of<NetData>())->Size(), 1u);
  // Two acquires are needed: had the failed release pooled a second copy, both would return d.
  NetData* again = ReferencePool::Acquire<NetData>();
  NetData* fresh = ReferencePool::Acquire<NetData>();
  EXPECT_EQ(again, d);
  EXPECT_NE(fresh, d);  // it was pooled once only
  ReferencePool::Release(again);
  ReferencePool::Release(fresh);
}

TEST_F(ReferencePoolTest, ErrorsNameWhatIsWrong) {
  struct Case { const char* name; std::function<void()> action; std::string error; };
  // The type cases depend on the order of checks: null first, then class and abstractness, then
  // derivation from IReference. The expected texts contain the full name of Plain, so renaming it
  // or moving it to another namespace means changing them too.
  const std::vector<Case> cases{
      {"release of none", [] { ReferencePool::Release<NetData>(nullptr); }, "Reference is invalid."},
      {"collection of none", [] { ReferencePool::GetReferenceCollection(nullptr); }, "ReferenceType is invalid."},
      {"acquire of none", [] { ReferencePool::Acquire(nullptr); }, "Reference type is invalid."},
      {"not a class", [] { ReferencePool::Acquire(ReferenceType::Of<int>()); },
       "Reference type is not a non-abstract class type."},
      {"abstract class", [] { ReferencePool::Acquire(ReferenceType::Of<Abstract>()); },
       "Reference type is not a non-abstract class type."},
      {"not a reference", [] { ReferencePool::Acquire(ReferenceType::Of<Plain>()); },
       "Reference type 'Vorn::(anonymous namespace)::Plain' is invalid."},
      {"remove all of a non-reference", [] { ReferencePool::RemoveAll(ReferenceType::Of<Plain>()); },
       "Reference type 'Vorn::(anonymous namespace)::Plain' is invalid."},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.action), c.error) << c.name;
}

TEST_F(ReferencePoolTest, AcquireByTypeMakesAndReusesThatType) {
  IReference* made = ReferencePool::Acquire(ReferenceType::Of<Record>());
  ASSERT_NE(dynamic_cast<Record*>(made), nullptr);
  static_cast<Record*>(made)->value = 5;
  ReferencePool::Release(made);  // found by its own type, though passed as IReference
  Record* again = ReferencePool::Acquire<Record>();
  EXPECT_EQ(again, made);
  EXPECT_EQ(again->value, 0);
  ReferencePool::Release(again);
}

TEST_F(ReferencePoolTest, CountRemoveAllAndClearAll) {
  EXPECT_EQ(ReferencePool::Count(), 0);
  ReferencePool::Release(ReferencePool::Acquire<NetData>());
  ReferencePool::Release(ReferencePool::Acquire<NetEvent>());
  // Count is the number of collections, one per type, not of records: one NetData and one NetEvent
  // give 2.
  EXPECT_EQ(ReferencePool::Count(), 2);
  ReferencePool::RemoveAll(ReferenceType::Of<NetData>());
  EXPECT_EQ(ReferencePool::GetReferenceCollection(ReferenceType::Of<NetData>())->Size(), 0u);
  EXPECT_EQ(ReferencePool::Count(), 2);  // the collection stays, empty
  ReferencePool::ClearAll();
  EXPECT_EQ(ReferencePool::Count(), 0);

  // After ClearAll the pool starts afresh: a record released now lands in the new
  // collection, which counts again, and the next acquire takes it from there.
  NetData* kept = ReferencePool::Acquire<NetData>();
  ReferencePool::ClearAll();
  ReferencePool::Release(kept);
  EXPECT_EQ(ReferencePool::Count(), 1);
  EXPECT_EQ(ReferencePool::GetReferenceCollection(ReferenceType::Of<NetData>())->Size(), 1u);
  EXPECT_EQ(ReferencePool::Acquire<NetData>(), kept);
  ReferencePool::Release(kept);
}

// Records acquired on producer threads and released on another, as the network does; run
// under ThreadSanitizer this checks the pool's locking. No record is ever handed out twice.
TEST_F(ReferencePoolTest, ManyThreadsAcquireWhileOneReleases) {
  // Four producers of 5000 acquires each make 20000 handouts, and the releasing loop below waits
  // for exactly that many.
  constexpr int kProducers = 4, kEach = 5000;
  std::vector<std::thread> producers;
  std::mutex handedLock;
  std::vector<NetEvent*> handed;
  std::set<NetEvent*> outstanding;
  std::atomic<int> made{0};
  for (int t = 0; t < kProducers; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        NetEvent* e = ReferencePool::Acquire<NetEvent>();
        // Each holder sets the code to 1, so a record reused without being cleared would fail
        // here.
        EXPECT_EQ(e->TPCode, 0);
        e->TPCode = 1;
        // One lock covers both the set and the list, so the releasing thread cannot see a record
        // in handed before it is in outstanding.
        std::lock_guard<std::mutex> guard(handedLock);
        EXPECT_TRUE(outstanding.insert(e).second) << "handed out while already out";
        handed.push_back(e);
        ++made;
      }
    });
  }
  int released = 0;
  while (released < kProducers * kEach) {
    std::vector<NetEvent*> batch;
    {
      std::lock_guard<std::mutex> guard(handedLock);
      batch.swap(handed);
      // Must happen before the release. Once released, a record may go straight to a producer,
      // whose insert would fail if the pointer were still in the set.
      for (NetEvent* e : batch) outstanding.erase(e);
    }
    // Releases run outside handedLock, so they overlap with the producers' acquires instead of
    // taking turns with them.
    for (NetEvent* e : batch) {
      ReferencePool::Release(e);
      ++released;
    }
    std::this_thread::yield();
  }
  // Every handout has been released by now, so the producers have no acquires left.
  for (auto& t : producers) t.join();
  EXPECT_EQ(made.load(), kProducers * kEach);
  // Only NetEvent was used, so there is one collection however many records it holds.
  EXPECT_EQ(ReferencePool::Count(), 1);
}

}  // namespace
}  // namespace Vorn
