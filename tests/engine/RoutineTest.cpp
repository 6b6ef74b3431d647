/*
 * Runs coroutines on a behaviour and checks at which point of a frame they resume, what ends them
 * and where their exceptions go. The routines and their host write frame-stamped entries into one
 * shared journal, so a single comparison fixes the order of both. StartRoutine runs the body up to
 * its first wait, and Player::RunFrames then drives the later steps. Routine bodies get the test's
 * locals as reference parameters, so those locals have to outlive the routine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support.h"
#include "engine/Engine.h"

using namespace Engine;

namespace {

using Journal = std::vector<std::string>;

// Notes Update and LateUpdate so routine steps can be placed inside the frame.
struct Host : Behaviour {
  explicit Host(Journal& j) : journal(j) {}
  void Update() override { journal.push_back("Update" + std::to_string(Time::frameCount())); }
  void LateUpdate() override { journal.push_back("Late" + std::to_string(Time::frameCount())); }
  Journal& journal;
};

// Sets a flag when destroyed: shows that a stopped routine's frame (and its locals) went.
struct Witness {
  explicit Witness(bool& gone) : gone(&gone) {}
  // Passing a Witness into a coroutine moves it into the coroutine's frame. The source gives up
  // its pointer, so destroying the emptied temporary doesn't set the flag; only the last holder
  // does.
  Witness(Witness&& other) noexcept : gone(std::exchange(other.gone, nullptr)) {}
  ~Witness() {
    if (gone) *gone = true;
  }
  bool* gone;
};

std::string Frame(const char* what) { return std::string(what) + std::to_string(Time::frameCount()); }

// The two EndOfFrame waits in a row check that the second one waits for the end of the following
// frame instead of completing at once in the current one.
Routine Steps(Journal& journal) {
  journal.push_back(Frame("begin"));
  co_await NextFrame{};
  journal.push_back(Frame("next"));
  co_await EndOfFrame{};
  journal.push_back(Frame("end"));
  co_await EndOfFrame{};
  journal.push_back(Frame("end"));
}

TEST(Routine, NextFrameResumesAfterUpdateAndEndOfFrameAfterLateUpdate) {
  Journal journal;
  Player player;
  auto* host = GameObject::Create("H")->AddComponent<Host>(journal);
  player.RunFrames(1);
  host->StartRoutine(Steps(journal));  // between frames: runs to its first wait at once
  player.RunFrames(3);
  // Frame 1 is already over when the routine starts, so its first entry is still stamped 1.
  // NextFrame resumes between Update2 and Late2, and the two EndOfFrame waits give end2 and end3.
  // Frame 4 has the host's entries alone because the routine has ended.
  EXPECT_EQ(journal, (Journal{"Update1", "Late1", "begin1", "Update2", "next2", "Late2", "end2", "Update3", "Late3",
                              "end3", "Update4", "Late4"}));
}

TEST(Routine, StartedInUpdateWaitsForTheNextFrameAndEndOfThisFrame) {
  Journal journal;
  Player player;
  struct Starter : Behaviour {
    explicit Starter(Journal& j) : journal(j) {}
    void Update() override {
      if (Time::frameCount() != 1) return;
      // The journal is a parameter, not a capture. Captures live in the lambda object, a temporary
      // that is gone after this statement, while parameters are kept in the coroutine's frame. The
      // other routine lambdas here follow the same rule.
      StartRoutine([](Journal& j) -> Routine {
        co_await EndOfFrame{};
        j.push_back(Frame("eof"));
        co_await NextFrame{};
        j.push_back(Frame("next"));
      }(journal));
    }
    void LateUpdate() override { journal.push_back(Frame("Late")); }
    Journal& journal;
  };
  GameObject::Create("S")->AddComponent<Starter>(journal);
  player.RunFrames(2);
  // EndOfFrame awaited from within Update still means the end of that same frame, hence eof1 after
  // Late1. NextFrame awaited at the end of frame 1 resumes in frame 2, ahead of its LateUpdate.
  EXPECT_EQ(journal, (Journal{"Late1", "eof1", "next2", "Late2"}));
}

TEST(Routine, WaitForSecondsUsesEngineTime) {
  Journal journal;
  Player player;
  player.SetFrameDelta(0.1);
  auto* host = GameObject::Create("H")->AddComponent<Host>(journal);
  bool done = false;
  host->StartRoutine([](bool& flag) -> Routine {
    // Lies halfway between the fourth and the fifth step of 0.1, so rounding in the summed time
    // can't decide the result.
    co_await WaitForSeconds(0.45);
    flag = true;
  }(done));
  player.RunFrames(4);  // time 0.4
  EXPECT_FALSE(done);
  player.RunFrames(1);  // time 0.5
  EXPECT_TRUE(done);
}

// WaitUntilDone is given a plain type with an isDone() method; no engine base class is needed.
struct FakeOperation {
  bool isDone() const { return done; }
  bool done = false;
};

TEST(Routine, WaitUntilDonePollsEachFrameAndSkipsTheWaitWhenAlreadyDone) {
  Journal journal;
  Player player;
  auto* host = GameObject::Create("H")->AddComponent<Host>(journal);
  FakeOperation op;
  int resumed = 0;
  host->StartRoutine([](FakeOperation& o, int& count) -> Routine {
    co_await WaitUntilDone(o);
    ++count;
    co_await WaitUntilDone(o);  // done already: no frame passes
    ++count;
  }(op, resumed));
  player.RunFrames(3);
  EXPECT_EQ(resumed, 0);
  op.done = true;
  player.RunFrames(1);
  // One frame gives both counts: the poll sees the operation done and resumes the routine, and the
  // second wait passes straight through.
  EXPECT_EQ(resumed, 2);
}

TEST(Routine, StopsForGoodWhenItsObjectIsDeactivatedOrDestroyed) {
  struct Case {
    const char* name;
    void (*stop)(GameObject* object, Behaviour* host);
  };
  const Case cases[] = {
      {"deactivate", [](GameObject* o, Behaviour*) { o->SetActive(false); }},
      {"deactivate parent", [](GameObject* o, Behaviour*) { o->parent()->SetActive(false); }},
      {"destroy object", [](GameObject* o, Behaviour*) { Destroy(o); }},
      {"destroy component", [](GameObject*, Behaviour* h) { Destroy(h); }},
      {"StopAllRoutines", [](GameObject*, Behaviour* h) { h->StopAllRoutines(); }},
  };
  for (const auto& c : cases) {
    Journal journal;
    Player player;
    auto* parent = GameObject::Create("Parent");
    auto* object = GameObject::Create("O", parent);
    // Tells after the stop whether the object still exists. In the "destroy object" case the raw
    // pointer must not be used any more.
    Ref<GameObject> objectRef = object;
    auto* host = object->AddComponent<Host>(journal);
    int ticks = 0;
    bool localsGone = false;
    // The loop has no end of its own, so the Witness parameter can go only when the coroutine's
    // frame is destroyed from outside.
    host->StartRoutine([](int& t, Witness w) -> Routine {
      for (;;) {
        ++t;
        co_await NextFrame{};
      }
    }(ticks, Witness(localsGone)));
    player.RunFrames(2);
    // One tick from StartRoutine itself and one from each of the two frames.
    EXPECT_EQ(ticks, 3) << c.name;
    c.stop(object, host);
    // The flag is read after one more frame, so a stop that takes effect during a frame passes as
    // well as an immediate one.
    player.RunFrames(1);
    EXPECT_TRUE(localsGone) << c.name;
    const int stoppedAt = ticks;
    // Undoes whichever deactivation the case made, on the object if it still exists and on the
    // parent below. A routine that was merely paused would tick again in the next three frames.
    if (objectRef) objectRef->SetActive(true);
    parent->SetActive(true);
    player.RunFrames(3);
    EXPECT_EQ(ticks, stoppedAt) << c.name << ": reactivating must not resume it";
  }
}

TEST(Routine, DisablingTheBehaviourDoesNotStopItsRoutines) {
  Journal journal;
  Player player;
  auto* host = GameObject::Create("H")->AddComponent<Host>(journal);
  int ticks = 0;
  host->StartRoutine([](int& t) -> Routine {
    for (;;) {
      ++t;
      co_await NextFrame{};
    }
  }(ticks));
  // Disabling differs from deactivating the object: the count still reaches 3, one at the start
  // and one in each frame.
  host->SetEnabled(false);
  player.RunFrames(2);
  EXPECT_EQ(ticks, 3);
}

TEST(Routine, ARoutineCanDeactivateItsOwnObject) {
  Journal journal;
  Player player;
  auto* object = GameObject::Create("Self");
  auto* host = object->AddComponent<Host>(journal);
  bool gone = false;
  int after = 0;
  host->StartRoutine([](GameObject* self, int& a, Witness w) -> Routine {
    co_await NextFrame{};
    self->SetActive(false);  // stops this very routine once it suspends
    // Still runs, because a coroutine can be destroyed only while it is suspended. The stop takes
    // hold at the next co_await, so the second increment is not reached and `after` stays at 1.
    ++a;
    co_await NextFrame{};
    ++a;
  }(object, after, Witness(gone)));
  player.RunFrames(3);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(gone);
}

// With `fail` set it throws one frame after it began, when its parent is already suspended on it.
Routine Child(Journal& journal, bool fail) {
  journal.push_back(Frame("child"));
  co_await NextFrame{};
  if (fail) throw std::runtime_error("child failed");
  journal.push_back(Frame("child-done"));
}

TEST(Routine, SubRoutinesRunToTheirEndAndPassTheirErrorsUp) {
  Journal journal;
  Player player;
  auto* host = GameObject::Create("H")->AddComponent<Host>(journal);
  player.RunFrames(1);
  journal.clear();
  host->StartRoutine([](Journal& j) -> Routine {
    co_await Child(j, false);
    j.push_back(Frame("parent"));
    try {
      // The child's exception comes out of this co_await, so an ordinary try block in the parent
      // can catch it.
      co_await Child(j, true);
    } catch (const std::exception& e) {
      j.push_back(std::string("caught ") + e.what());
    }
  }(journal));
  player.RunFrames(2);
  // No frame is lost between routines: in frame 2 the first child ends, the parent goes on and the
  // second child begins, all between Update2 and Late2.
  EXPECT_EQ(journal, (Journal{"child1", "Update2", "child-done2", "parent2", "child2", "Late2", "Update3",
                              "caught child failed", "Late3"}));
}

TEST(Routine, AnEscapingExceptionEndsTheRoutineAndIsLogged) {
  EngineTest::LogCapture log;
  Journal journal;
  Player player;
  auto* host = GameObject::Create("H")->AddComponent<Host>(journal);
  host->StartRoutine([]() -> Routine {
    co_await NextFrame{};
    throw std::runtime_error("routine broke");
  }());
  // RunFrames has to return normally: the exception ends up in the log and does not reach the
  // caller.
  player.RunFrames(2);
  EXPECT_TRUE(log.Contains("routine broke", LogType::Exception));
}

TEST(Routine, RefusedOnAnInactiveObject) {
  EngineTest::LogCapture log;
  Journal journal;
  Player player;
  auto* object = GameObject::Create("Off");
  auto* host = object->AddComponent<Host>(journal);
  object->SetActive(false);
  bool gone = false;
  // An id of 0 means refused. The routine handed over must still be destroyed, which the Witness
  // shows.
  EXPECT_EQ(host->StartRoutine([](Witness) -> Routine { co_return; }(Witness(gone))), 0u);
  EXPECT_TRUE(gone);
  EXPECT_TRUE(log.Contains("inactive", LogType::Error));
}

TEST(Routine, StopRoutineEndsOnlyThatOne) {
  Journal journal;
  Player player;
  auto* host = GameObject::Create("H")->AddComponent<Host>(journal);
  int a = 0;
  int b = 0;
  auto loop = [](int& n) -> Routine {
    for (;;) {
      ++n;
      co_await NextFrame{};
    }
  };
  const RoutineId first = host->StartRoutine(loop(a));
  host->StartRoutine(loop(b));
  host->StopRoutine(first);
  player.RunFrames(2);
  // The stopped routine keeps the one tick from its start; the other adds two frames to its own.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
}

}  // namespace
