/*
 * Drives a Player frame by frame and checks which hooks the engine calls on behaviours, in what
 * order and at which moment. Probe appends its calls to a Journal that the test owns and Counter
 * only counts, so a test builds objects, runs frames and compares what was recorded. Journals are
 * often cleared halfway, so that a check sees just the calls caused by the steps after that point.
 * Objects can be created only while a Player exists, so a test makes its Player before any object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support.h"
#include "engine/Engine.h"

using namespace Engine;

namespace {

using Journal = std::vector<std::string>;

// Writes every lifecycle call into a journal as "<tag>.<Hook>".
struct Probe : Behaviour {
  Probe(Journal& journal, std::string tag) : journal(journal), tag(std::move(tag)) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  // One hook gives two different entries, so that a journal shows which way the pause state
  // changed.
  void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
  void Note(const char* hook) { journal.push_back(tag + "." + hook); }
  // Held by reference. The engine still calls OnDisable and OnDestroy while the Player is being
  // destroyed, so the Journal has to be declared before the Player to outlive it.
  Journal& journal;
  std::string tag;
};

// Counts calls without journaling.
struct Counter : Behaviour {
  void FixedUpdate() override { ++fixed; }
  void Update() override { ++updates; }
  int fixed = 0;
  int updates = 0;
};

// Drops the entries that contain the given text anywhere, the tag included: "Fixed" removes
// "p.FixedUpdate". Tests that leave the frame delta alone use it, so that their expectations do
// not depend on how many fixed steps fall into a frame.
Journal Without(const Journal& j, const std::string& hook) {
  Journal out;
  for (const auto& e : j) {
    if (e.find(hook) == std::string::npos) out.push_back(e);
  }
  return out;
}

TEST(Lifecycle, RunsAwakeEnableStartThenFrameHooksInOrderAndDisableDestroyAtTheEnd) {
  Journal journal;
  {
    Player player;
    // As long as one fixed step, so each frame holds exactly one step.
    player.SetFrameDelta(0.02);
    auto* object = GameObject::Create("Thing");
    object->AddComponent<Probe>(journal, "p");
    EXPECT_EQ(journal, (Journal{"p.Awake", "p.OnEnable"}));  // at once, before the first frame
    // The fixed step of the first frame comes before Start, and a behaviour that has not started
    // gets no FixedUpdate. That is why the first "p.FixedUpdate" belongs to the second frame,
    // ahead of its Update.
    player.RunFrames(2);
    EXPECT_EQ(journal, (Journal{"p.Awake", "p.OnEnable", "p.Start", "p.Update", "p.LateUpdate", "p.FixedUpdate",
                                "p.Update", "p.LateUpdate"}));
    journal.clear();
    Destroy(object);
    EXPECT_TRUE(journal.empty());  // at the end of the frame, not now
    // The doomed object still takes part in this whole frame; OnDisable and OnDestroy follow its
    // last LateUpdate.
    player.RunFrames(1);
    EXPECT_EQ(journal, (Journal{"p.FixedUpdate", "p.Update", "p.LateUpdate", "p.OnDisable", "p.OnDestroy"}));
  }
}

TEST(Lifecycle, InactiveObjectDefersAwakeUntilActivatedAndSkipsOnDestroyIfNeverAwake) {
  Journal journal;
  Player player;
  auto* parent = GameObject::Create("Parent");
  parent->SetActive(false);
  // The child's own flag stays on. Only the parent's state keeps it inactive in the hierarchy, and
  // that is enough to hold back Awake.
  auto* child = GameObject::Create("Child", parent);
  child->AddComponent<Probe>(journal, "c");
  player.RunFrames(1);
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());

  // The hooks run inside SetActive itself: no frame passes before the check.
  parent->SetActive(true);
  EXPECT_EQ(journal, (Journal{"c.Awake", "c.OnEnable"}));
  // A second round of off and on repeats OnDisable and OnEnable but not Awake, which comes once in
  // a behaviour's life.
  parent->SetActive(false);
  parent->SetActive(true);
  EXPECT_EQ(journal, (Journal{"c.Awake", "c.OnEnable", "c.OnDisable", "c.OnEnable"}));

  journal.clear();
  auto* never = GameObject::Create("Never");
  never->SetActive(false);
  never->AddComponent<Probe>(journal, "n");
  // OnDestroy is paired with Awake: a behaviour that never woke is removed without a call.
  DestroyImmediate(never);
  EXPECT_TRUE(journal.empty());
}

TEST(Lifecycle, DisabledBehaviourGetsNoStartOrUpdateUntilEnabled) {
  Journal journal;
  Player player;
  auto* object = GameObject::Create("Thing");
  auto* probe = object->AddComponent<Probe>(journal, "p");
  // Awake and OnEnable already ran inside AddComponent, so disabling adds OnDisable, and Start
  // stays due until the behaviour is enabled again.
  probe->SetEnabled(false);
  player.RunFrames(2);
  EXPECT_EQ(Without(journal, "Fixed"), (Journal{"p.Awake", "p.OnEnable", "p.OnDisable"}));
  journal.clear();
  probe->SetEnabled(true);
  player.RunFrames(1);
  EXPECT_EQ(Without(journal, "Fixed"), (Journal{"p.OnEnable", "p.Start", "p.Update", "p.LateUpdate"}));
}

TEST(Lifecycle, BehaviourAddedDuringUpdateStartsInTheNextFrame) {
  Journal journal;
  Player player;
  struct Spawner : Behaviour {
    explicit Spawner(Journal& j) : journal(j) {}
    void Update() override {
      // Attaches a behaviour while the engine is in the middle of its Update calls. Awake and
      // OnEnable run at once, but Start and the frame hooks wait for the next frame.
      if (!spawned) gameObject()->AddComponent<Probe>(journal, "late");
      // Without this flag the second frame would attach another Probe, and its entries would break
      // the last check.
      spawned = true;
    }
    Journal& journal;
    bool spawned = false;
  };
  GameObject::Create("S")->AddComponent<Spawner>(journal);
  player.RunFrames(1);
  EXPECT_EQ(journal, (Journal{"late.Awake", "late.OnEnable"}));
  player.RunFrames(1);
  EXPECT_EQ(Without(journal, "Fixed"),
            (Journal{"late.Awake", "late.OnEnable", "late.Start", "late.Update", "late.LateUpdate"}));
}

TEST(Lifecycle, FixedStepsPerFrameFollowElapsedTime) {
  struct Case {
    double delta;
    int frames;
    // The number of fixed steps expected in each frame, the first one included. Time left over is
    // carried on: at 0.05 per frame, two steps use 0.04, and the remaining 0.01 makes room for
    // three steps in the next frame. A stall of 2.0 counts as 1/3 s, which holds 16 steps of 0.02;
    // two such frames hold 33, so the second runs 17.
    std::vector<int> fixedPerFrame;
  };
  const Case cases[] = {
      {0.02, 3, {1, 1, 1}},
      {0.05, 4, {2, 3, 2, 3}},          // 0.05 0.10 0.15 0.20 -> 2 5 7 10 steps in all
      {1.0 / 60, 6, {0, 1, 1, 1, 1, 1}},  // 1/60 per frame: the first step is due at 0.02
      {0.01, 4, {0, 1, 0, 1}},
      {2.0, 2, {16, 17}},               // a stall runs at most 1/3 s of game time
  };
  for (const auto& c : cases) {
    Player player;
    player.SetFrameDelta(c.delta);
    auto* counter = GameObject::Create("C")->AddComponent<Counter>();
    player.RunFrames(1);  // Start runs after the fixed steps of the first frame
    // Starts the count at the same point as the hook added below, so that the two totals can be
    // compared at the end.
    counter->fixed = 0;
    int hookSteps = 0;
    player.AddFixedStepHook([&] { ++hookSteps; });
    std::vector<int> perFrame;
    // The first frame already ran, so compare from the second one.
    for (int i = 1; i < c.frames; ++i) {
      const int before = counter->fixed;
      player.RunFrames(1);
      perFrame.push_back(counter->fixed - before);
    }
    // Leaves out the frame that already ran: for a delta of 0.05 the comparison is with {3, 2, 3}.
    std::vector<int> expected(c.fixedPerFrame.begin() + 1, c.fixedPerFrame.end());
    EXPECT_EQ(perFrame, expected) << "frame delta " << c.delta;
    EXPECT_EQ(hookSteps, counter->fixed) << "frame delta " << c.delta;
  }
}

TEST(Lifecycle, TimeInsideFixedStepsIsTheStepTime) {
  Player player;
  player.SetFrameDelta(0.05);
  std::vector<double> times;
  std::vector<double> deltas;
  player.AddFixedStepHook([&] {
    // Read inside the hook because the clock shows step time only while a step runs; after the
    // frame it shows frame time again.
    times.push_back(Time::time());
    deltas.push_back(Time::deltaTime());
  });
  player.RunFrames(2);
  // Two frames of 0.05 make 0.10, which is five steps: 0.02 and 0.04 in the first frame, then
  // 0.06, 0.08 and 0.10.
  ASSERT_EQ(times.size(), 5u);
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_NEAR(times[i], 0.02 * static_cast<double>(i + 1), 1e-9);
    EXPECT_DOUBLE_EQ(deltas[i], 0.02);
  }
  EXPECT_NEAR(Time::time(), 0.1, 1e-9);
  EXPECT_NEAR(Time::deltaTime(), 0.05, 1e-9);
  EXPECT_EQ(Time::frameCount(), 2);
}

TEST(Lifecycle, DestroyedObjectReadsNullThroughEveryRef) {
  Player player;
  auto* object = GameObject::Create("Doomed");
  auto* child = GameObject::Create("Child", object);
  auto* counter = child->AddComponent<Counter>();
  Ref<GameObject> objectRef = object;
  Ref<GameObject> childRef = child;
  Ref<Counter> counterRef = counter;
  // A Ref to a base type made from another Ref must go null together with it.
  Ref<Behaviour> asBase = counterRef;

  Destroy(object);
  EXPECT_TRUE(objectRef);  // alive until the end of the frame
  EXPECT_TRUE(object->destroyRequested());
  // Destroying the parent takes the child and the child's component along, though only the parent
  // was named.
  player.RunFrames(1);
  EXPECT_FALSE(objectRef);
  EXPECT_FALSE(childRef);
  EXPECT_EQ(counterRef.Get(), nullptr);
  EXPECT_EQ(asBase.Get(), nullptr);
  EXPECT_EQ(GameObject::Find("Doomed"), nullptr);
  EXPECT_EQ(GameObject::Find("Child"), nullptr);
  Destroy(objectRef.Get());  // destroying null is harmless
}

TEST(Lifecycle, DelayedDestroyWaitsForEngineTime) {
  Player player;
  player.SetFrameDelta(0.1);
  Ref<GameObject> object = GameObject::Create("Later");
  Destroy(object.Get(), 0.35);
  // Three frames reach 0.3, short of the 0.35 asked for; the fourth reaches 0.4 and the object
  // goes.
  player.RunFrames(3);
  EXPECT_TRUE(object);
  player.RunFrames(1);
  EXPECT_FALSE(object);
}

TEST(Lifecycle, DestroyingOneComponentLeavesTheObject) {
  Journal journal;
  Player player;
  auto* object = GameObject::Create("Keep");
  auto* probe = object->AddComponent<Probe>(journal, "p");
  auto* counter = object->AddComponent<Counter>();
  Ref<Probe> probeRef = probe;
  player.RunFrames(1);
  journal.clear();
  Destroy(probe);
  player.RunFrames(1);
  EXPECT_FALSE(probeRef);
  EXPECT_EQ(object->GetComponent<Probe>(), nullptr);
  EXPECT_EQ(object->GetComponent<Counter>(), counter);
  EXPECT_EQ(journal.back(), "p.OnDestroy");
  // Both frames count: removing the Probe does not cost its neighbour an Update.
  EXPECT_EQ(counter->updates, 2);
}

// A behaviour that adds a Probe to its own object when it wakes.
struct Adder : Behaviour {
  explicit Adder(Journal& journal) : journal(journal) {}
  void Awake() override {
    journal.push_back("adder.Awake");
    // Grows the component list of the object while its activation is still under way, which is the
    // case the next test needs.
    gameObject()->AddComponent<Probe>(journal, "added");
  }
  Journal& journal;
};

// An object's components keep their attach order as the list grows past one (a second added
// from the first's Awake included) and as components leave from the front, middle and end.
TEST(Lifecycle, ComponentsKeepTheirOrderAsTheListGrowsAndShrinks) {
  Journal journal;
  Player player;
  auto* object = GameObject::Create("Holder");
  object->SetActive(false);
  object->AddComponent<Adder>(journal);
  object->SetActive(true);  // Adder wakes first and adds a Probe, which wakes in the same pass
  EXPECT_EQ(journal, (Journal{"adder.Awake", "added.Awake", "added.OnEnable"}));
  auto* b = object->AddComponent<Probe>(journal, "b");
  auto* c = object->AddComponent<Probe>(journal, "c");
  // Lists only Probes, in attach order. The Adder never shows up here, so removing it leaves the
  // tags as they were while the list itself gets shorter.
  auto tags = [&] {
    std::vector<std::string> out;
    for (Probe* p : object->GetComponents<Probe>()) out.push_back(p->tag);
    return out;
  };
  // The Adder, the Probe it added, and b and c.
  ASSERT_EQ(object->components().size(), 4u);
  EXPECT_EQ(tags(), (std::vector<std::string>{"added", "b", "c"}));
  DestroyImmediate(object->GetComponent<Adder>());   // the front
  EXPECT_EQ(tags(), (std::vector<std::string>{"added", "b", "c"}));
  DestroyImmediate(b);  // the middle
  EXPECT_EQ(tags(), (std::vector<std::string>{"added", "c"}));
  DestroyImmediate(c);  // the end
  // The one Probe left is "added", so this empties the list; the next attach has to work from
  // empty.
  DestroyImmediate(object->GetComponent<Probe>());
  EXPECT_TRUE(object->components().empty());
  EXPECT_EQ(object->GetComponent<Probe>(), nullptr);
  object->AddComponent<Probe>(journal, "again");
  EXPECT_EQ(tags(), (std::vector<std::string>{"again"}));

  // The same on an object that never held more than one component.
  auto* single = GameObject::Create("Single");
  auto* only = single->AddComponent<Probe>(journal, "only");
  EXPECT_EQ(single->GetComponent<Probe>(), only);
  DestroyImmediate(only);
  EXPECT_TRUE(single->components().empty());
  EXPECT_EQ(single->AddComponent<Probe>(journal, "next")->tag, "next");
  EXPECT_EQ(single->components().size(), 1u);
}

TEST(Lifecycle, FindSeesActiveObjectsByNameOrPath) {
  Player player;
  auto* root = GameObject::Create("Root");
  auto* mid = GameObject::Create("Mid", root);
  auto* leaf = GameObject::Create("Leaf", mid);
  auto* hidden = GameObject::Create("Hidden");
  hidden->SetActive(false);
  EXPECT_EQ(GameObject::Find("Leaf"), leaf);
  // A bare name matches at any depth, a path follows the parents, and a leading slash demands a
  // root.
  EXPECT_EQ(GameObject::Find("Root/Mid/Leaf"), leaf);
  EXPECT_EQ(GameObject::Find("/Root"), root);
  EXPECT_EQ(GameObject::Find("/Mid"), nullptr);  // not a root
  EXPECT_EQ(GameObject::Find("Hidden"), nullptr);
  EXPECT_EQ(root->FindChild("Mid/Leaf"), leaf);
  EXPECT_EQ(leaf->parent(), mid);
  ASSERT_EQ(root->children().size(), 1u);
  EXPECT_EQ(root->children()[0], mid);
}

TEST(Lifecycle, SetParentRefusesCyclesAndFollowsTheParentsActiveState) {
  EngineTest::LogCapture log;
  Player player;
  auto* a = GameObject::Create("A");
  auto* b = GameObject::Create("B", a);
  // b is a's child, so this would close a loop. The call is refused with an error in the log, and
  // a stays a root.
  a->SetParent(b);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_TRUE(log.Contains("SetParent", LogType::Error));

  auto* off = GameObject::Create("Off");
  off->SetActive(false);
  b->SetParent(off);
  EXPECT_FALSE(b->activeInHierarchy());
  // A null parent makes b a root again, and with the inactive parent gone it is active without a
  // SetActive call.
  b->SetParent(nullptr);
  EXPECT_TRUE(b->activeInHierarchy());
  EXPECT_TRUE(a->children().empty());
}

TEST(Lifecycle, SceneChangeKeepsOnlyObjectsMarkedToSurvive) {
  EngineTest::TempDir dir;
  const auto next = dir.Write("next.json", R"({"objects": [{"name": "FromNext"}]})");
  Player player;
  Ref<GameObject> keep = GameObject::Create("Keep");
  Ref<GameObject> keptChild = GameObject::Create("KeptChild", keep.Get());
  DontDestroyOnLoad(keptChild.Get());  // marks the root
  Ref<GameObject> lose = GameObject::Create("Lose");
  Scene::RequestChange(next);
  player.RunFrames(1);
  // Keep was never passed to DontDestroyOnLoad itself; marking its child was enough to save the
  // whole tree.
  EXPECT_TRUE(keep);
  EXPECT_TRUE(keptChild);
  EXPECT_FALSE(lose);
  EXPECT_NE(GameObject::Find("FromNext"), nullptr);
}

TEST(Lifecycle, PauseReachesAwakeBehavioursAndListenersOnce) {
  Journal journal;
  Player player;
  GameObject::Create("P")->AddComponent<Probe>(journal, "p");
  std::vector<bool> heard;
  const auto id = Application::AddPauseListener([&](bool paused) { heard.push_back(paused); });
  journal.clear();
  player.SetPaused(true);
  // Repeating the current state must reach neither the behaviour nor the listener.
  player.SetPaused(true);
  player.SetPaused(false);
  // The listener writes to a local vector through a reference, so it is taken off before that
  // vector goes away.
  Application::RemovePauseListener(id);
  EXPECT_EQ(journal, (Journal{"p.Pause", "p.Resume"}));
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST(Lifecycle, ThrowingHookIsLoggedAndTheFrameGoesOn) {
  EngineTest::LogCapture log;
  Player player;
  struct Thrower : Behaviour {
    void Update() override { throw std::runtime_error("boom in Update"); }
  };
  GameObject::Create("T")->AddComponent<Thrower>();
  auto* counter = GameObject::Create("C")->AddComponent<Counter>();
  player.RunFrames(2);
  // The Thrower fails in both frames, yet the Counter is updated in each.
  EXPECT_EQ(counter->updates, 2);
  EXPECT_TRUE(log.Contains("boom in Update", LogType::Exception));
}

TEST(Lifecycle, FrameHooksRunAfterUpdateAndCanRemoveThemselves) {
  Journal journal;
  Player player;
  GameObject::Create("P")->AddComponent<Probe>(journal, "p");
  // Declared ahead of the hook and captured by reference, since AddFrameHook returns the id only
  // after the lambda has been made. By the time the hook runs, the id is filled in.
  HookId id = 0;
  id = player.AddFrameHook([&] {
    journal.push_back("hook");
    player.RemoveFrameHook(id);
  });
  player.RunFrames(2);
  EXPECT_EQ(Without(journal, "Fixed"), (Journal{"p.Awake", "p.OnEnable", "p.Start", "p.Update", "hook",
                                                "p.LateUpdate", "p.Update", "p.LateUpdate"}));
}

TEST(Lifecycle, ComponentsByTypeName) {
  Player player;
  ComponentFactory::Register<Counter>("Test.Counter");
  auto* object = GameObject::Create("O");
  Component* made = object->AddComponent("Test.Counter");
  ASSERT_NE(dynamic_cast<Counter*>(made), nullptr);
  EXPECT_EQ(object->GetComponent("Test.Counter"), made);
  EXPECT_EQ(ComponentFactory::TypeNameOf(*made), "Test.Counter");
  EngineTest::LogCapture log;
  EXPECT_EQ(object->AddComponent("Test.Missing"), nullptr);
  EXPECT_TRUE(log.Contains("Test.Missing", LogType::Error));
  // Registrations do not belong to a Player, so the name has to be taken back by hand.
  ComponentFactory::Unregister("Test.Counter");
}

TEST(Lifecycle, ShutdownDestroysEverythingWithCallbacks) {
  Journal journal;
  {
    Player player;
    GameObject::Create("A")->AddComponent<Probe>(journal, "a");
    auto* b = GameObject::Create("B");
    b->AddComponent<Probe>(journal, "b");
    // The mark protects from a scene change only; shutdown destroys b like any other object.
    DontDestroyOnLoad(b);
    journal.clear();
  }
  // No frame ever ran, so these hooks come without a Start before them. Objects go in the order
  // they were created, each finished before the next.
  EXPECT_EQ(journal, (Journal{"a.OnDisable", "a.OnDestroy", "b.OnDisable", "b.OnDestroy"}));
  EXPECT_EQ(Player::Current(), nullptr);
  EXPECT_THROW(GameObject::Create("NoPlayer"), std::logic_error);
}

}  // namespace
