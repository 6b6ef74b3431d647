// ResourcesManager on real bundles built by the bundle builder, driven by the engine's
// virtual clock.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ManagerFixture.h"
#include "core/AppMgr.h"
#include "engine/BundleManifest.h"
#include "engine/GameObject.h"

using namespace VornTest;
using State = ResourcesManager::SlotState;

// Covers the counting rule on an already loaded bundle: another load adds references along the
// whole dependency tree, and releases take them back at once while the unloading itself waits for
// a step.
TEST_F(ResourcesManagerTest, AlreadyLoadedBundleCallsBackBeforeReturningAndAddsDependencyReferences) {
  BuildChain();
  auto& m = Manager();
  BundlePtr a = m.LoadAB("a.ab");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->LoadText("text"), "A");
  // a's list is [b, c]; b brings c once more.
  EXPECT_EQ(RefCount("a.ab"), 1);
  EXPECT_EQ(RefCount("b.ab"), 1);
  EXPECT_EQ(RefCount("c.ab"), 2);

  int calls = 0;
  BundlePtr got;
  m.LoadABAsync("a.ab", [&](BundlePtr ab) {
    ++calls;
    got = ab;
  });
  // No step has run yet, so the count can come only from a call made inside LoadABAsync.
  EXPECT_EQ(calls, 1) << "called before LoadABAsync returned";
  EXPECT_EQ(got, a);
  EXPECT_EQ(RefCount("a.ab"), 2);
  EXPECT_EQ(RefCount("b.ab"), 2);
  // The second load adds two references to c, one from a's own list and one through b, taking it
  // from 2 to 4.
  EXPECT_EQ(RefCount("c.ab"), 4);

  // The result tells whether this release brought the count to 0: the first goes from 2 to 1 and
  // gives false, the second from 1 to 0 and gives true.
  EXPECT_FALSE(m.UnloadAsync("a.ab"));
  EXPECT_TRUE(m.UnloadAsync("a.ab"));
  for (const char* name : {"a.ab", "b.ab", "c.ab"}) EXPECT_EQ(RefCount(name), 0) << name;
  // The counts are already 0, but the slots are removed by the unload pass that runs in the step.
  Step();
  for (const char* name : {"a.ab", "b.ab", "c.ab"}) EXPECT_EQ(m.StateOf(name), State::None) << name;
  // Holding a BundlePtr keeps the object but not its contents; the manager's count decides when
  // the bundle is unloaded.
  EXPECT_FALSE(a->isLoaded());
  EXPECT_EQ(m.unloadQueueCount(), 0u);
  // The message after the check is evaluated only on failure, when the list has at least one
  // entry, so front() is valid there.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ResourcesManagerTest, TwoRequestsShareOneSlotAndEachCallbackRunsOnceInOrder) {
  BuildChain();
  auto& m = Manager();
  Strings calls;
  // The pushed text separates a call with a bundle from a call with none, so one comparison checks
  // order, count and success.
  auto first = m.LoadAssetBundleAsync("x.ab", [&](BundlePtr ab) { calls.push_back(ab ? "first" : "first:none"); });
  auto second = m.LoadAssetBundleAsync("x.ab", [&](BundlePtr ab) { calls.push_back(ab ? "second" : "second:none"); });
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->refCount, 2);
  EXPECT_EQ(m.StateOf("x.ab"), State::Loading);
  // Stepping stops as soon as one callback has run, so the comparison below also requires both to
  // run in the same step.
  ASSERT_TRUE(StepUntil([&] { return !calls.empty(); }));
  EXPECT_EQ(calls, (Strings{"first", "second"}));
  EXPECT_EQ(m.StateOf("x.ab"), State::Loaded);
  // Further steps would expose a callback left in the slot after it was called.
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(calls.size(), 2u);
}

// Ten loads may run at once. Requests beyond that stay in a waiting table and are started from a
// step, not at the moment a place becomes free.
TEST_F(ResourcesManagerTest, EleventhRequestWaitsUntilALoadStopsRunning) {
  BuildMany(11);
  auto& m = Manager();
  int loaded = 0;
  for (int i = 0; i < 11; ++i) {
    // The comparison adds 1 for a bundle and 0 for none, so the total counts successful loads
    // alone.
    m.LoadABAsync("l" + std::to_string(i) + ".ab", [&](BundlePtr ab) { loaded += ab != nullptr; });
  }
  EXPECT_EQ(m.loadingCount(), 10u);
  EXPECT_EQ(m.waitingCount(), 1u);
  EXPECT_EQ(m.StateOf("l10.ab"), State::Waiting);
  EXPECT_FALSE(m.FindSlot("l10.ab")->abRequest) << "a waiting slot has not been started";

  // Completing one load synchronously makes room; the next step starts the waiting one.
  ASSERT_TRUE(m.LoadAB("l0.ab"));
  EXPECT_EQ(m.loadingCount(), 9u);
  Step();
  EXPECT_EQ(m.waitingCount(), 0u);
  // How far the background load has got by now is not fixed, so the check rules out just the
  // waiting state.
  EXPECT_NE(m.StateOf("l10.ab"), State::Waiting);
  ASSERT_TRUE(StepUntil([&] { return loaded == 11; }));
  EXPECT_EQ(m.loadingCount(), 0u);
  EXPECT_EQ(m.loadedCount(), 11u);
}

TEST_F(ResourcesManagerTest, SyncLoadOfABackgroundLoadFinishesItAtOnceAndCallbacksRunOnce) {
  std::vector<BundleSpec> bundles = {{"a.ab", {{"text", "A"}}, {"b.ab"}}, {"b.ab", {{"text", "B"}}, {"c.ab"}},
                                     {"c.ab", {{"text", "C"}}, {}}, {"x.ab", {{"text", "X"}}, {}},
                                     {"w.ab", {{"text", "W"}}, {}}};
  // Nine fillers plus x.ab make exactly ten loads, which forces w.ab to wait later on.
  for (int i = 0; i < 9; ++i) bundles.push_back({"l" + std::to_string(i) + ".ab", {}, {}});
  Build(bundles);
  auto& m = Manager();

  // Loading, with loading dependencies: the parent's callback sees its dependencies done.
  int aCalls = 0;
  bool depsLoadedFirst = false;
  m.LoadABAsync("a.ab", [&](BundlePtr ab) {
    ++aCalls;
    // The states are recorded inside the callback, because checking them after LoadAB would not
    // show whether the dependencies finished before the parent.
    depsLoadedFirst = m.StateOf("b.ab") == State::Loaded && m.StateOf("c.ab") == State::Loaded;
  });
  EXPECT_EQ(m.StateOf("a.ab"), State::Loading);
  BundlePtr a = m.LoadAB("a.ab");
  ASSERT_TRUE(a);
  EXPECT_EQ(aCalls, 1) << "the waiting callback ran inside LoadAB";
  EXPECT_TRUE(depsLoadedFirst);
  EXPECT_EQ(m.StateOf("a.ab"), State::Loaded);
  // The background request and the synchronous load hold one reference each, even though a single
  // load was done.
  EXPECT_EQ(RefCount("a.ab"), 2);

  // Waiting: nine more and x fill the ten loading places (a's three are loaded now).
  for (int i = 0; i < 9; ++i) m.LoadABAsync("l" + std::to_string(i) + ".ab", [](BundlePtr) {});
  m.LoadABAsync("x.ab", [](BundlePtr) {});
  // The second request for x.ab joins the existing slot and takes no further loading place.
  m.LoadABAsync("x.ab", [](BundlePtr) {});
  int wCalls = 0;
  BundlePtr wGot;
  m.LoadABAsync("w.ab", [&](BundlePtr ab) {
    ++wCalls;
    wGot = ab;
  });
  // The rest of this part relies on w.ab waiting, so the test stops here if the ten places were
  // not filled.
  ASSERT_EQ(m.StateOf("w.ab"), State::Waiting);
  // A synchronous load does not wait for a free place: it takes w.ab out of the waiting table
  // while the ten places are in use.
  BundlePtr w = m.LoadAB("w.ab");
  ASSERT_TRUE(w);
  EXPECT_EQ(wCalls, 1);
  EXPECT_EQ(wGot, w);
  EXPECT_EQ(m.StateOf("w.ab"), State::Loaded);
  EXPECT_EQ(m.waitingCount(), 0u);

  // The remaining background loads get steps to finish in, and a stale entry for a.ab or w.ab
  // would call back a second time here.
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(aCalls, 1);
  EXPECT_EQ(wCalls, 1);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ResourcesManagerTest, NamesOutsideTheManifestGetNoneAndLeaveNoSlot) {
  BuildMany(10);
  // Written after the build, this archive can be opened but is not listed in the manifest.
  WriteRawArchive(resDir() / "stray.ab", {{"text", "stray"}});
  auto& m = Manager();

  int calls = 0;
  BundlePtr got;
  m.LoadABAsync("stray.ab", [&](BundlePtr ab) {
    ++calls;
    got = ab;
  });
  EXPECT_EQ(calls, 1) << "answered at once";
  EXPECT_FALSE(got);
  EXPECT_EQ(m.StateOf("stray.ab"), State::None);

  // The same when it had to wait: answered in the step that takes it from the waiting table.
  for (int i = 0; i < 10; ++i) m.LoadABAsync("l" + std::to_string(i) + ".ab", [](BundlePtr) {});
  calls = 0;
  m.LoadABAsync("stray.ab", [&](BundlePtr ab) {
    ++calls;
    got = ab;
  });
  // The manifest is consulted when a load starts, not when it is queued, so an unlisted name can
  // sit in the waiting table first.
  EXPECT_EQ(m.StateOf("stray.ab"), State::Waiting);
  EXPECT_EQ(calls, 0);
  // Finishing one of the ten loads frees a place, and the next step then takes stray.ab from the
  // table.
  ASSERT_TRUE(m.LoadAB("l0.ab"));
  Step();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(got);
  EXPECT_EQ(m.StateOf("stray.ab"), State::None);

  // A synchronous load still opens the file, without dependencies.
  BundlePtr stray = m.LoadAB("stray.ab");
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->LoadText("text"), "stray");
}

// The count is looked at again when the unload pass runs, so a release to zero is not final until
// then. Both ways of loading again must cancel it.
TEST_F(ResourcesManagerTest, ReleaseToZeroThenLoadAgainBeforeTheStepKeepsTheBundle) {
  BuildChain();
  auto& m = Manager();
  for (bool again_in_background : {false, true}) {
    SCOPED_TRACE(again_in_background ? "loaded again in the background" : "loaded again at once");
    BundlePtr x = m.LoadAB("x.ab");
    ASSERT_TRUE(x);
    EXPECT_TRUE(m.UnloadAsync("x.ab"));
    EXPECT_TRUE(m.IsQueuedForUnload("x.ab"));
    if (again_in_background) {
      m.LoadABAsync("x.ab", [](BundlePtr) {});
    } else {
      // The same object comes back, which shows that the file was not opened a second time.
      EXPECT_EQ(m.LoadAB("x.ab"), x);
    }
    // The pass finds the count back at 1, drops the name from the queue and leaves the bundle
    // loaded.
    Step();
    EXPECT_FALSE(m.IsQueuedForUnload("x.ab"));
    EXPECT_EQ(m.StateOf("x.ab"), State::Loaded);
    EXPECT_TRUE(x->isLoaded());
    EXPECT_EQ(RefCount("x.ab"), 1);
    // This release unloads the bundle for good, so the second round starts without a slot.
    EXPECT_TRUE(m.UnloadAsync("x.ab"));
    Step();
    EXPECT_EQ(m.StateOf("x.ab"), State::None);
    EXPECT_FALSE(x->isLoaded());
  }
}

TEST_F(ResourcesManagerTest, ReleasedWhileLoadingItStillCallsBackThenUnloads) {
  BuildChain();
  auto& m = Manager();
  int calls = 0;
  BundlePtr got;
  bool loadedWhenCalled = false;
  m.LoadABAsync("x.ab", [&](BundlePtr ab) {
    ++calls;
    got = ab;
    // Recorded during the call, because the bundle will have been unloaded by the time the test
    // can look at it.
    loadedWhenCalled = ab && ab->isLoaded();
  });
  // The count falls from 1 to 0 while the load is still running. That does not cancel the load:
  // the name stays queued until the load is done and its callback has been answered.
  EXPECT_TRUE(m.UnloadAsync("x.ab"));
  EXPECT_EQ(m.StateOf("x.ab"), State::Loading);
  EXPECT_TRUE(m.IsQueuedForUnload("x.ab"));
  ASSERT_TRUE(StepUntil([&] { return m.StateOf("x.ab") == State::None; }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(loadedWhenCalled);
  EXPECT_FALSE(got->isLoaded()) << "unloaded by the pass after its load finished";
  EXPECT_FALSE(m.IsQueuedForUnload("x.ab"));
}

TEST_F(ResourcesManagerTest, ReleasesBeyondTheLoadsAreRefusedWithTheirErrors) {
  BuildChain();
  auto& m = Manager();
  ASSERT_TRUE(m.LoadAB("x.ab"));
  ASSERT_TRUE(m.LoadAB("x.ab"));
  EXPECT_FALSE(m.UnloadAsync("x.ab"));
  EXPECT_TRUE(m.UnloadAsync("x.ab"));
  EXPECT_TRUE(errors.empty());
  // The slot still exists with a count of 0, because no step has run since the last release. The
  // extra release is refused without taking the count below 0.
  EXPECT_FALSE(m.UnloadAsync("x.ab"));
  EXPECT_EQ(errors, (Strings{"[ERROR]: UnloadAssetBundleAsync refCount error! abName: x.ab"}));
  Step();
  // The step has removed the slot, so the same mistake now gives the other message, the one a name
  // that was never loaded also gets.
  EXPECT_FALSE(m.UnloadAsync("x.ab"));
  EXPECT_EQ(errors.back(), "[ERROR]: UnloadAssetBundleAsync error! abName: x.ab");
  EXPECT_FALSE(m.UnloadAsync("never.ab"));
  EXPECT_EQ(errors.back(), "[ERROR]: UnloadAssetBundleAsync error! abName: never.ab");
}

// The bundle d.ab keeps c.ab in use while a.ab, which also needs c.ab, comes and goes. Either of
// the two may be loaded at once or in the background, and the counts must balance in all four
// combinations.
TEST_F(ResourcesManagerTest, LoadingAndReleasingAParentLeavesSharedDependenciesAsTheyWere) {
  BuildChain();
  auto& m = Manager();
  struct Case {
    const char* what;
    bool holderInBackground;
    bool parentInBackground;
  };
  const Case cases[] = {{"all at once", false, false},
                        {"parent in the background", false, true},
                        {"holder in the background", true, false},
                        {"all in the background", true, true}};
  // Gives one yes-or-no answer for both kinds of load. For a background load, done tells that the
  // callback ran and ok that it received a bundle; an answer with none must not pass as success.
  auto load = [&](const std::string& name, bool background) {
    if (!background) return m.LoadAB(name) != nullptr;
    bool done = false, ok = false;
    m.LoadABAsync(name, [&](BundlePtr ab) {
      done = true;
      ok = ab != nullptr;
    });
    return StepUntil([&] { return done; }) && ok;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load("d.ab", c.holderInBackground));  // d holds c
    const int cBefore = RefCount("c.ab");
    ASSERT_TRUE(load("a.ab", c.parentInBackground));
    // The size of the rise is left open; what matters is that the release below takes back exactly
    // what this load added.
    EXPECT_GT(RefCount("c.ab"), cBefore);
    EXPECT_TRUE(m.UnloadAsync("a.ab"));
    EXPECT_EQ(RefCount("c.ab"), cBefore);
    EXPECT_EQ(RefCount("b.ab"), 0);
    Step();
    EXPECT_EQ(m.StateOf("a.ab"), State::None);
    EXPECT_EQ(m.StateOf("b.ab"), State::None);
    // b.ab had no other holder and went with its parent, while the reference from d.ab keeps c.ab.
    EXPECT_EQ(m.StateOf("c.ab"), State::Loaded) << "still held by d";
    EXPECT_TRUE(m.UnloadAsync("d.ab"));
    Step();
    EXPECT_EQ(m.StateOf("c.ab"), State::None);
    // Nothing remains loaded, so references lost or leaked in one case can't hide in the next.
    EXPECT_EQ(m.loadedCount(), 0u);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ResourcesManagerTest, DependencyCycleInTheManifestIsReportedAndRefused) {
  // The manifest is written by hand because the bundle builder refuses layouts with a cycle. e.ab
  // leads into the cycle without being part of it, and ok.ab has nothing to do with it.
  Engine::BundleManifest manifest;
  manifest.Add("a.ab", {"b.ab"});
  manifest.Add("b.ab", {"a.ab"});
  manifest.Add("e.ab", {"a.ab"});
  manifest.Add("ok.ab", {});
  WriteRawArchive(resDir() / "Android", {{std::string(Engine::BundleManifest::AssetName), manifest.ToJson()}});
  for (const char* name : {"a.ab", "b.ab", "e.ab", "ok.ab"}) WriteRawArchive(resDir() / name, {{"text", name}});
  // The archives must be in place before this call, since the cycle errors are expected right
  // after it.
  auto& m = Manager();

  ASSERT_EQ(ErrorsWith("[ERROR]: LoadMainfest dependency cycle! "), 1);
  EXPECT_EQ(ErrorsWith("a.ab"), 1);
  EXPECT_EQ(ErrorsWith("b.ab"), 1);
  // Bundles in the cycle get no dependency entry at all, which makes later loads treat them like
  // names outside the manifest. e.ab keeps its entry even though it depends on one of them.
  EXPECT_FALSE(m.DependenciesOf("a.ab"));
  EXPECT_FALSE(m.DependenciesOf("b.ab"));
  ASSERT_TRUE(m.DependenciesOf("ok.ab"));
  ASSERT_TRUE(m.DependenciesOf("e.ab"));

  BundlePtr a = m.LoadAB("a.ab");
  ASSERT_TRUE(a) << "opened without dependencies";
  EXPECT_TRUE(m.FindSlot("a.ab")->dependABSlots.empty());
  bool eDone = false;
  BundlePtr e;
  m.LoadABAsync("e.ab", [&](BundlePtr ab) {
    eDone = true;
    e = ab;
  });
  ASSERT_TRUE(StepUntil([&] { return eDone; }));
  EXPECT_TRUE(e) << "its refused dependencies report back, so it still finishes";
}

TEST_F(ResourcesManagerTest, DamagedArchivesGiveNone) {
  Build({{"bad.ab", {{"text", "bad"}}, {}}, {"parent.ab", {{"text", "P"}}, {"bad.ab"}}, {"x.ab", {{"text", "X"}}, {}}});
  // Damaged after the build, so the manifest still lists bad.ab and the failure comes from opening
  // the file.
  WriteFile(resDir() / "bad.ab", "not an archive");
  auto& m = Manager();

  // In the background: none to the callback, and no slot left, so a later request retries.
  int calls = 0;
  BundlePtr got;
  m.LoadABAsync("bad.ab", [&](BundlePtr ab) {
    ++calls;
    got = ab;
  });
  ASSERT_TRUE(StepUntil([&] { return calls == 1; }));
  EXPECT_FALSE(got);
  EXPECT_EQ(m.StateOf("bad.ab"), State::None);

  // A parent whose dependency fails still finishes.
  bool parentDone = false;
  BundlePtr parent;
  m.LoadABAsync("parent.ab", [&](BundlePtr ab) {
    parentDone = true;
    parent = ab;
  });
  ASSERT_TRUE(StepUntil([&] { return parentDone; }));
  EXPECT_TRUE(parent);
  // The parent can be released normally even though its dependency never loaded.
  EXPECT_TRUE(m.UnloadAsync("parent.ab"));
  Step();
  EXPECT_EQ(m.StateOf("parent.ab"), State::None);

  // At once: the slot is registered without a bundle; released to 0 it is forgotten by the
  // next pass instead of staying queued for ever.
  EXPECT_FALSE(m.LoadAB("bad.ab"));
  // Loaded means that the load is over, not that a bundle exists, so callers must check the
  // returned pointer.
  EXPECT_EQ(m.StateOf("bad.ab"), State::Loaded);
  EXPECT_FALSE(m.LoadAB("bad.ab"));
  EXPECT_EQ(RefCount("bad.ab"), 2);
  EXPECT_FALSE(m.UnloadAsync("bad.ab"));
  EXPECT_TRUE(m.UnloadAsync("bad.ab"));
  Step();
  EXPECT_EQ(m.StateOf("bad.ab"), State::None);
  EXPECT_EQ(m.unloadQueueCount(), 0u);
  EXPECT_EQ(ErrorsWith("DoUnload error!"), 0);
}

TEST_F(ResourcesManagerTest, MissingMainBundleOrManifestIsLoggedAndLoadsGoOnWithoutDependencies) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> mainEntries;  // empty: the main bundle is damaged
    const char* error;
  };
  const Case cases[] = {{"damaged main bundle", {}, "[ERROR]: LoadMainfest mainAB is NULL!"},
                        {"no manifest", {{"other", "x"}}, "[ERROR]: LoadMainfest manifest is NULL!"},
                        {"manifest not JSON", {{std::string(Engine::BundleManifest::AssetName), "{"}},
                         "[ERROR]: LoadMainfest manifest is NULL!"}};
  Build({{"x.ab", {{"text", "X"}}, {}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mainEntries.empty()) {
      WriteFile(resDir() / "Android", "damaged");
    } else {
      WriteRawArchive(resDir() / "Android", c.mainEntries);
    }
    // Cleared before the new manager reads the manifest, so the comparison below sees the errors
    // of this case alone.
    errors.clear();
    // A fresh manager per case, on its own object, with an empty dependency table.
    auto* m = Engine::GameObject::Create("manager")->AddComponent<ResourcesManager>();
    m->OnInit();
    EXPECT_EQ(errors, (Strings{c.error}));
    // Without a table no name counts as listed, which is why the background request below is
    // answered at once with none.
    EXPECT_FALSE(m->DependenciesOf("x.ab"));

    BundlePtr got;
    int calls = 0;
    m->LoadABAsync("x.ab", [&](BundlePtr ab) {
      ++calls;
      got = ab;
    });
    EXPECT_EQ(calls, 1) << "every background load completes with none";
    EXPECT_FALSE(got);
    EXPECT_TRUE(m->LoadAB("x.ab")) << "a synchronous load still opens the file";
  }
}

TEST_F(ResourcesManagerTest, NamesWithTheSameHashAreReportedNotServedTheOtherBundle) {
  // Two names with one 32-bit key (found by search).
  const std::string first = "c693596.ab", second = "c1170850.ab";
  // The checks below mean nothing unless the two keys really match, so a change to HashName stops
  // the test here.
  ASSERT_EQ(ResourcesManager::HashName(first), ResourcesManager::HashName(second));
  Build({{first, {{"text", "first"}}, {}}, {second, {{"text", "second"}}, {}}});
  auto& m = Manager();
  // The name read first keeps the key, and the later one is reported and left out.
  EXPECT_EQ(ErrorsWith("[ERROR]: LoadMainfest hash collision! abName: " + second), 1);

  BundlePtr one = m.LoadAB(first);
  ASSERT_TRUE(one);
  // The slot under the shared key belongs to the first name. Comparing the full name as well as
  // the key is what stops this call from returning the first bundle's text.
  EXPECT_FALSE(m.LoadAB(second));
  EXPECT_EQ(ErrorsWith("[ERROR]: LoadAssetBundleSync hash collision! abName: " + second), 1);
  int calls = 0;
  BundlePtr got;
  m.LoadABAsync(second, [&](BundlePtr ab) {
    ++calls;
    got = ab;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(got);
  EXPECT_FALSE(m.UnloadAsync(second));
  EXPECT_EQ(RefCount(first), 1) << "the other name's reference is untouched";
  // The first bundle is loaded under the same key, yet a lookup with the second name finds
  // nothing.
  EXPECT_EQ(m.StateOf(second), State::None);
}

TEST_F(ResourcesManagerTest, FailingCallbackDoesNotCostTheOthersTheirCall) {
  BuildChain();
  auto& m = Manager();
  int later = 0;
  // The throwing callback is registered first, so an exception that escaped the loop over
  // callbacks would leave the second one uncalled.
  m.LoadABAsync("x.ab", [](BundlePtr) { throw std::runtime_error("script error"); });
  m.LoadABAsync("x.ab", [&](BundlePtr ab) { later += ab != nullptr; });
  ASSERT_TRUE(StepUntil([&] { return m.StateOf("x.ab") == State::Loaded; }));
  EXPECT_EQ(later, 1);
  EXPECT_EQ(ErrorsWith("script error"), 1);
}

TEST_F(ResourcesManagerTest, HotUpdatedBundleIsReadFromTheWritableFolder) {
  BuildChain();
  // The second build has its own source and output folders, leaving the original x.ab with the
  // text "X" in place. The loaded text therefore tells which file was opened.
  BuildBundles(dir.path() / "src2", dir.path() / "data/Res", {{"x.ab", {{"text", "updated"}}, {}}});
  // The name has to be in this list before the load for the copy in the writable folder to be
  // chosen.
  Vorn::AppMgr::Inst().outSideResLst.push_back("x.ab");
  BundlePtr x = Manager().LoadAB("x.ab");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->LoadText("text"), "updated");
}

TEST_F(ResourcesManagerTest, ReadingTheManifestAgainReplacesItsEntries) {
  Build({{"a.ab", {}, {"b.ab"}}, {"b.ab", {}, {}}, {"c.ab", {}, {}}});
  auto& m = Manager();
  ASSERT_TRUE(m.DependenciesOf("a.ab"));
  EXPECT_EQ(*m.DependenciesOf("a.ab"), (Strings{"b.ab"}));
  // Same names, but a.ab now depends on c.ab instead of b.ab; a merged entry would show both.
  Build({{"a.ab", {}, {"c.ab"}}, {"b.ab", {}, {}}, {"c.ab", {}, {}}});
  m.LoadMainfest();
  EXPECT_EQ(*m.DependenciesOf("a.ab"), (Strings{"c.ab"}));
  // Meeting the same names again must not be reported as a hash collision.
  EXPECT_TRUE(errors.empty()) << errors.front();
}
