// Which behaviours the per-frame passes visit: the calls a class overrides, changes to them,
// and changes of state made while a pass is running.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"

using namespace Engine;

namespace {

using Journal = std::vector<std::string>;

// Notes its Update; runs `action` once, in the Update of frame `actFrame`.
struct Mark : Behaviour {
  Mark(Journal& journal, std::string tag) : journal(journal), tag(std::move(tag)) {}
  void Update() override {
    journal.push_back(tag);
    if (action && Time::frameCount() == actFrame) {
      // Moved into a local and cleared before it runs, so the action can't fire twice and would
      // stay alive even if it destroyed this Mark. The explicit nullptr is needed because a
      // moved-from std::function is left in an unspecified state.
      auto run = std::move(action);
      action = nullptr;
      run();
    }
  }
  // Lets the cases change the call mask of a live component from outside the class.
  void Calls(unsigned calls) { SetPerFrameCalls(calls); }
  Journal& journal;
  std::string tag;
  std::function<void()> action;
  std::int64_t actFrame = 0;
};

// Start is not one of the per-frame calls, so overriding it must leave the mask at 0.
struct None : Behaviour {
  void Start() override {}
};
struct UpdateOnly : Behaviour {
  void Update() override {}
};
// Takes Update from UpdateOnly and adds LateUpdate. Both bits are expected, so an override in a
// class between this one and Behaviour has to count too.
struct AddsLate : UpdateOnly {
  void LateUpdate() override {}
};
// Overrides with protected and private access still get their bits, so finding them can't depend
// on the methods being public.
struct Hidden final : Behaviour {
 protected:
  void FixedUpdate() override {}

 private:
  void LateUpdate() override {}
};
// The mask set in the constructor wins over what the class overrides: Update is overridden here,
// yet LateUpdate alone is expected.
struct Declared : Behaviour {
  Declared() { SetPerFrameCalls(kCallsLateUpdate); }
  void Update() override {}
};

TEST(PerFrame, ABehaviourIsVisitedForTheCallsItsClassOverrides) {
  Player player;
  auto* object = GameObject::Create("O");
  EXPECT_EQ(object->AddComponent<None>()->perFrameCalls(), 0u);
  EXPECT_EQ(object->AddComponent<UpdateOnly>()->perFrameCalls(), Behaviour::kCallsUpdate);
  EXPECT_EQ(object->AddComponent<AddsLate>()->perFrameCalls(), Behaviour::kCallsUpdate | Behaviour::kCallsLateUpdate);
  EXPECT_EQ(object->AddComponent<Hidden>()->perFrameCalls(),
            Behaviour::kCallsFixedUpdate | Behaviour::kCallsLateUpdate);
  EXPECT_EQ(object->AddComponent<Declared>()->perFrameCalls(), Behaviour::kCallsLateUpdate);

  // A component made by its registered name must get the same mask as one made through the
  // template. The name is unregistered before the ASSERT, which returns from the test on failure
  // and would otherwise leave the registration behind.
  ComponentFactory::Register<UpdateOnly>("Test.UpdateOnly");
  auto* made = dynamic_cast<Behaviour*>(object->AddComponent("Test.UpdateOnly"));
  ComponentFactory::Unregister("Test.UpdateOnly");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->perFrameCalls(), Behaviour::kCallsUpdate);
}

TEST(PerFrame, ChangesDuringAnUpdatePassFollowAttachOrder) {
  // Three objects in attach order: Early, Actor, Late. In frame 2 the actor's Update acts;
  // the journal shows the Update calls of frames 2 and 3.
  struct Case {
    const char* name;
    std::function<void(Mark& early, Mark& late)> before;  // after frame 1
    std::function<void(Mark& early, Mark& actor, Mark& late)> act;
    Journal frame2, frame3;
  };
  const auto nothing = [](Mark&, Mark&) {};
  // The rule behind the table: a change to a later component already counts in the running pass,
  // and a change to an earlier one shows from the next frame. With "enable the earlier one", E is
  // off when frame 2 begins and its turn is over when A enables it, so frame 2 gives A, L and
  // frame 3 gives E, A, L.
  const Case cases[] = {
      {"disable the later one", nothing, [](Mark&, Mark&, Mark& l) { l.SetEnabled(false); },
       {"E", "A"}, {"E", "A"}},
      {"deactivate the later one's object", nothing,
       [](Mark&, Mark&, Mark& l) { l.gameObject()->SetActive(false); }, {"E", "A"}, {"E", "A"}},
      {"destroy the later one now", nothing, [](Mark&, Mark&, Mark& l) { DestroyImmediate(&l); }, {"E", "A"},
       {"E", "A"}},
      {"destroy the earlier one now", nothing, [](Mark& e, Mark&, Mark&) { DestroyImmediate(e.gameObject()); },
       {"E", "A", "L"}, {"A", "L"}},
      {"enable the later one", [](Mark&, Mark& l) { l.SetEnabled(false); },
       [](Mark&, Mark&, Mark& l) { l.SetEnabled(true); }, {"E", "A", "L"}, {"E", "A", "L"}},
      {"enable the earlier one", [](Mark& e, Mark&) { e.SetEnabled(false); },
       [](Mark& e, Mark&, Mark&) { e.SetEnabled(true); }, {"A", "L"}, {"E", "A", "L"}},
      {"activate the later one's object", [](Mark&, Mark& l) { l.gameObject()->SetActive(false); },
       [](Mark&, Mark&, Mark& l) { l.gameObject()->SetActive(true); }, {"E", "A", "L"}, {"E", "A", "L"}},
      {"disable and enable the later one", nothing,
       [](Mark&, Mark&, Mark& l) {
         // Off and on again within one Update must neither lose the component its place nor have
         // it visited twice.
         l.SetEnabled(false);
         l.SetEnabled(true);
       },
       {"E", "A", "L"}, {"E", "A", "L"}},
      {"disable itself", nothing, [](Mark&, Mark& a, Mark&) { a.SetEnabled(false); }, {"E", "A", "L"}, {"E", "L"}},
      {"switch off the later one's calls", nothing, [](Mark&, Mark&, Mark& l) { l.Calls(0); }, {"E", "A"},
       {"E", "A"}},
      {"switch on the later one's calls", [](Mark&, Mark& l) { l.Calls(0); },
       [](Mark&, Mark&, Mark& l) { l.Calls(Behaviour::kCallsUpdate); }, {"E", "A", "L"}, {"E", "A", "L"}},
      {"switch on the earlier one's calls", [](Mark& e, Mark&) { e.Calls(0); },
       [](Mark& e, Mark&, Mark&) { e.Calls(Behaviour::kCallsUpdate); }, {"A", "L"}, {"E", "A", "L"}},
      {"switch off its own calls", nothing, [](Mark&, Mark& a, Mark&) { a.Calls(0); }, {"E", "A", "L"}, {"E", "L"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    Player player;
    // The order of these three lines is the attach order that the expected journals rely on.
    auto* early = GameObject::Create("Early")->AddComponent<Mark>(journal, "E");
    auto* actor = GameObject::Create("Actor")->AddComponent<Mark>(journal, "A");
    auto* late = GameObject::Create("Late")->AddComponent<Mark>(journal, "L");
    // Lets all three run once while enabled, so `before` works on components that have already
    // started. The test after this one covers a component that has not.
    player.RunFrames(1);
    c.before(*early, *late);
    // One frame has run, so the next RunFrames(1) is frame 2, the one in which the actor must act.
    actor->actFrame = 2;
    actor->action = [&, early, actor, late] { c.act(*early, *actor, *late); };
    journal.clear();
    player.RunFrames(1);
    EXPECT_EQ(journal, c.frame2);
    journal.clear();
    player.RunFrames(1);
    EXPECT_EQ(journal, c.frame3);
  }
}

// The counterpart of "enable the later one" above. There the later component had already run in
// frame 1 and joins the running pass; here it was disabled before its first frame, so it has to
// wait one frame more.
TEST(PerFrame, ABehaviourEnabledDuringAPassBeforeItEverStartedStartsInTheNextFrame) {
  Journal journal;
  Player player;
  auto* actor = GameObject::Create("Actor")->AddComponent<Mark>(journal, "A");
  auto* late = GameObject::Create("Late")->AddComponent<Mark>(journal, "L");
  late->SetEnabled(false);
  player.RunFrames(1);
  actor->actFrame = 2;
  actor->action = [late] { late->SetEnabled(true); };
  journal.clear();
  player.RunFrames(1);
  EXPECT_EQ(journal, (Journal{"A"}));
  player.RunFrames(1);
  // The journal is not cleared between the two runs: the first A is frame 2, and the A, L after it
  // are frame 3.
  EXPECT_EQ(journal, (Journal{"A", "A", "L"}));
}

// A fixed step and the late pass see the same changes as the Update pass.
TEST(PerFrame, FixedAndLatePassesFollowTheSameState) {
  struct Both : Behaviour {
    explicit Both(Journal& j, std::string t) : journal(j), tag(std::move(t)) {}
    void FixedUpdate() override { journal.push_back(tag + ".Fixed"); }
    void LateUpdate() override {
      journal.push_back(tag + ".Late");
      if (partner) partner->SetEnabled(!partner->enabled());
    }
    Journal& journal;
    std::string tag;
    Behaviour* partner = nullptr;
  };
  Journal journal;
  Player player;
  // The expected journal relies on this delta giving exactly one fixed step in each of the three
  // frames.
  player.SetFrameDelta(0.02);
  auto* a = GameObject::Create("A")->AddComponent<Both>(journal, "a");
  auto* b = GameObject::Create("B")->AddComponent<Both>(journal, "b");
  player.RunFrames(1);
  a->partner = b;  // a toggles b in every late pass
  journal.clear();
  player.RunFrames(3);
  // Frame 2: both take the fixed step, then a disables b before b's late turn. Frame 3: b misses
  // the fixed step, but a enables it in the late pass, so b.Late still runs. Frame 4: b is back
  // for the fixed step and is disabled again before its late turn.
  EXPECT_EQ(journal, (Journal{"a.Fixed", "b.Fixed", "a.Late", "a.Fixed", "a.Late", "b.Late", "a.Fixed", "b.Fixed",
                              "a.Late"}));
}

}  // namespace
