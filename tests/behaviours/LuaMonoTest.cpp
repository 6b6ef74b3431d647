// LuaMono driven by the engine: when it loads, what the unit holds, which lifecycle calls
// reach the chunk, and what destruction leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "BehaviourApp.h"
#include "lua/LuaMgr.h"
#include "lua/LuaMono.h"
#include "lua/LuaUnit.h"

namespace {

using Vorn::LuaMono;
using VornTest::BehaviourApp;

// Every lifecycle function counts its calls in the global table "hits".
constexpr const char* kCountingChunk = R"(
  hits.body = hits.body + 1
  function OnStart() hits.start = hits.start + 1 end
  function OnUpdate() hits.update = hits.update + 1 end
  function OnFixedUpdate() hits.fixed = hits.fixed + 1 end
  function OnLatedUpdate() hits.late = hits.late + 1 end
  function OnDisable() hits.disable = hits.disable + 1 end
)";

// Designated initialisers have to follow this field order; a case names just the flags it turns
// on.
struct Flags {
  bool awake = false;
  bool start = false;
  bool update = false;
  bool fixed = false;
  bool late = false;
  bool disable = false;
};

struct MonoFixture : BehaviourApp {
  explicit MonoFixture(double frameSeconds = 0.1) : BehaviourApp(frameSeconds) {
    // The metatable answers 0 for a missing key, so a chunk can increment any counter without
    // declaring it, and a counter that was not touched reads as 0.
    Run("hits = setmetatable({}, { __index = function() return 0 end })");
  }
  // The name is pasted into a Lua expression, so it has to be a plain Lua identifier.
  int Hits(const std::string& what) { return Eval<int>("hits." + what); }

  // A LuaMono set up as the scene would set it, on a new active object.
  LuaMono* Add(const std::string& resourceName, const std::string& text, Flags flags = {}, std::string launch = {}) {
    Engine::GameObject* object = Engine::GameObject::Create(resourceName + " object");
    object->SetActive(false);  // fields first, then Awake, as a scene does
    auto* mono = object->AddComponent<LuaMono>();
    mono->Setup().luaAsset = LuaMono::TextResource{resourceName, text};
    mono->bAwake = flags.awake;
    mono->bStart = flags.start;
    mono->bUpdateState = flags.update;
    mono->bFixedUpdateState = flags.fixed;
    mono->bLatedUpdateState = flags.late;
    mono->bDisable = flags.disable;
    mono->Setup().sLaunchFuncName = std::move(launch);
    object->SetActive(true);
    return mono;
  }
};

// With bAwake the body has run by the time Add returns, with bStart alone it waits for the frames,
// and with both it still runs once. OnStart is called in each row that loads, including the one
// with bStart off.
TEST(LuaMonoLoad, TheFlagsChooseWhenTheAssetLoadsAndItLoadsOnce) {
  struct Case {
    bool awake, start;
    int bodyAfterCreation, bodyAfterFrames, startCalls;
  };
  const Case cases[] = {
      {true, false, 1, 1, 1},
      {false, true, 0, 1, 1},
      {true, true, 1, 1, 1},
      {false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bAwake " << c.awake << ", bStart " << c.start);
    // A new fixture per row gives an empty hits table, so counts do not carry over.
    MonoFixture f;
    LuaMono* mono = f.Add("Counter", kCountingChunk, {.awake = c.awake, .start = c.start});
    EXPECT_EQ(f.Hits("body"), c.bodyAfterCreation);
    f.player().RunFrames(3);
    EXPECT_EQ(f.Hits("body"), c.bodyAfterFrames);
    EXPECT_EQ(f.Hits("start"), c.startCalls);
    // Both load marks and the global name depend on the load: in the row without one they stay
    // false and empty.
    EXPECT_EQ(mono->bInit, c.bodyAfterFrames == 1);
    EXPECT_EQ(mono->bLoadSuc, c.bodyAfterFrames == 1);
    EXPECT_EQ(mono->TheTableGlobalName(), c.bodyAfterFrames == 1 ? "Counter" : "");
  }
}

TEST(LuaMonoLoad, TheUnitHoldsThisAndAnEmptySelfAndIsRegisteredUnderTheResourceName) {
  MonoFixture f;
  f.Run("shared = 'global'");
  // The chunk reads shared before assigning it, so seen records the global value while the later
  // write creates a unit variable that hides it.
  LuaMono* mono = f.Add("Panel", "seen = shared; shared = 'unit'", {.awake = true});
  EXPECT_EQ(f.Eval<LuaMono*>("Panel.this"), mono);
  EXPECT_TRUE(f.Eval<bool>("type(Panel.self) == 'table' and next(Panel.self) == nil"));
  // Reads fall through to the globals; writes stay in the unit.
  EXPECT_EQ(f.Eval<std::string>("Panel.seen"), "global");
  EXPECT_EQ(f.Eval<std::string>("Panel.shared"), "unit");
  EXPECT_EQ(f.Eval<std::string>("shared"), "global");
  // rawget skips a metatable on _G, so the check sees only what is really stored there.
  EXPECT_TRUE(f.Eval<bool>("rawget(_G, 'seen') == nil"));
}

// OnStart has no forwarding flag of its own, which is why it is expected once in each row, "all
// off" included.
TEST(LuaMonoForwarding, EachFlagGatesItsLifecycleCall) {
  struct Case {
    const char* name;
    Flags flags;
    int update, fixed, late, disable;
  };
  // 0.1 s frames: five physics steps a frame, none before the component has started.
  const Case cases[] = {
      {"all off", {.awake = true}, 0, 0, 0, 0},
      {"update", {.awake = true, .update = true}, 3, 0, 0, 0},
      {"fixed", {.awake = true, .fixed = true}, 0, 10, 0, 0},
      {"late", {.awake = true, .late = true}, 0, 0, 3, 0},
      {"disable", {.awake = true, .disable = true}, 0, 0, 0, 1},
      {"all on", {.awake = true, .update = true, .fixed = true, .late = true, .disable = true}, 3, 10, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonoFixture f;
    LuaMono* mono = f.Add("Counter", kCountingChunk, c.flags);
    // Three frames give three updates but only ten fixed steps: the first frame's steps fall
    // before the start, leaving 2 * 5.
    f.player().RunFrames(3);
    // Disabling triggers the single OnDisable. The two frames after it would raise the other
    // counts, to 5 updates for example, if a disabled component were still called.
    mono->SetEnabled(false);
    f.player().RunFrames(2);
    EXPECT_EQ(f.Hits("start"), 1);
    EXPECT_EQ(f.Hits("update"), c.update);
    EXPECT_EQ(f.Hits("fixed"), c.fixed);
    EXPECT_EQ(f.Hits("late"), c.late);
    EXPECT_EQ(f.Hits("disable"), c.disable);
  }
}

TEST(LuaMonoForwarding, UpdateStateSwitchedByAScriptTakesEffectTheNextFrame) {
  MonoFixture f;
  LuaMono* mono = f.Add("Mover", "function OnUpdate() hits.update = hits.update + 1 end", {.awake = true});
  f.player().RunFrames(3);
  EXPECT_EQ(f.Hits("update"), 0);

  // "this" in the unit is the host component itself, so the assignment in Lua changes the C++
  // field at once. The function is not called until the next frame's pass.
  f.Run("Mover.this.bUpdateState = true");
  EXPECT_TRUE(mono->bUpdateState);
  EXPECT_EQ(f.Hits("update"), 0);
  f.player().RunFrames(1);
  EXPECT_EQ(f.Hits("update"), 1);
  f.player().RunFrames(2);
  EXPECT_EQ(f.Hits("update"), 3);

}

TEST(LuaMonoForwarding, UpdateStateSwitchedOffFromInsideTheFunctionStopsTheNextCalls) {
  MonoFixture f;
  f.Add("Stopper", R"(
    function OnUpdate()
      hits.update = hits.update + 1
      if hits.update == 2 then this.bUpdateState = false end
    end
  )",
        {.awake = true, .update = true});
  // The second call clears the flag, so the remaining three of the five frames add nothing.
  f.player().RunFrames(5);
  EXPECT_EQ(f.Hits("update"), 2);
}

TEST(LuaMonoForwarding, GlobalFunctionsStandInForOnesTheChunkLacks) {
  MonoFixture f;
  f.Run(R"(
    function OnStart() hits.globalStart = hits.globalStart + 1 end
    function OnUpdate() hits.globalUpdate = hits.globalUpdate + 1 end
  )");
  // OnStart exists in both places and the chunk's own wins; OnUpdate exists only as a global and
  // is used in its place.
  LuaMono* mono = f.Add("Partial", "function OnStart() hits.start = hits.start + 1 end", {.awake = true, .update = true});
  f.player().RunFrames(2);
  EXPECT_EQ(f.Hits("start"), 1);
  EXPECT_EQ(f.Hits("globalStart"), 0);
  EXPECT_EQ(f.Hits("globalUpdate"), 2);
  // Called directly, a forwarder answers false when the load found its function neither in the
  // chunk nor among the globals.
  EXPECT_FALSE(mono->LuaFixedUpdate());
  EXPECT_FALSE(mono->LuaDisable());

  // The functions were fixed at load: a global defined later is not picked up.
  f.Run("function OnLatedUpdate() hits.late = hits.late + 1 end");
  // The flag alone is not enough: with no function taken at load, the count stays 0.
  mono->bLatedUpdateState = true;
  f.player().RunFrames(1);
  EXPECT_EQ(f.Hits("late"), 0);
}

TEST(LuaMonoLoad, TwoBehavioursWithOneNameLeaveTheGlobalOnTheLaterUnit) {
  MonoFixture f;
  LuaMono* first = f.Add("Shared", "who = 'first'; function OnUpdate() hits.first = hits.first + 1 end",
                         {.awake = true, .update = true});
  LuaMono* second = f.Add("Shared", "who = 'second'; function OnUpdate() hits.second = hits.second + 1 end",
                          {.awake = true, .update = true});
  EXPECT_EQ(f.Eval<std::string>("Shared.who"), "second");
  EXPECT_EQ(f.Eval<LuaMono*>("Shared.this"), second);
  // Both go on running their own functions.
  f.player().RunFrames(2);
  // Each component holds the functions of its own unit, so losing the global name does not
  // redirect or stop the first one.
  EXPECT_EQ(f.Hits("first"), 2);
  EXPECT_EQ(f.Hits("second"), 2);
  // The global name now leads to the second unit, so the first one's variable is read through its
  // component.
  std::optional<std::string> who;
  first->GetLuaVariable("who", who);
  EXPECT_EQ(who, "first");
}

TEST(LuaMonoLoad, AChunkThatRaisesStaysLoadingAndForwardsNothing) {
  MonoFixture f;
  LuaMono* mono = f.Add("Broken", R"(
    function OnStart() hits.start = hits.start + 1 end
    function OnUpdate() hits.update = hits.update + 1 end
    error('broken on purpose')
  )",
                        {.awake = true, .update = true});
  EXPECT_TRUE(f.app.LoggedContaining("broken on purpose", Engine::LogType::Exception));
  // bInit marks that a load was begun, bLoadSuc that it completed. A raising chunk leaves them
  // apart, and that pair is what blocks the later load below.
  EXPECT_TRUE(mono->bInit);
  EXPECT_FALSE(mono->bLoadSuc);
  // Registered under its name with what ran before the error, yet nothing is forwarded.
  EXPECT_TRUE(f.Eval<bool>("type(Broken.OnUpdate) == 'function' and Broken.this ~= nil"));
  // Answers false although the unit's table holds OnUpdate: a function defined before the error is
  // not taken over for forwarding.
  EXPECT_FALSE(mono->LuaUpdate());
  f.player().RunFrames(3);
  EXPECT_EQ(f.Hits("start"), 0);
  EXPECT_EQ(f.Hits("update"), 0);

  // No way back: a later load is skipped, only the name changes.
  mono->LoadLua("Retry", "function OnUpdate() hits.retry = hits.retry + 1 end");
  f.player().RunFrames(2);
  EXPECT_EQ(mono->TheTableGlobalName(), "Retry");
  EXPECT_FALSE(mono->bLoadSuc);
  // The component has taken the new name, but no unit is registered under it because the chunk was
  // not run.
  EXPECT_TRUE(f.Eval<bool>("Retry == nil"));
  EXPECT_EQ(f.Hits("retry"), 0);
}

TEST(LuaMonoLoad, ALifecycleNameHoldingNoFunctionFailsTheLoad) {
  MonoFixture f;
  // The chunk itself runs without an error; the load fails afterwards, when the lifecycle name
  // turns out to hold a number.
  LuaMono* mono = f.Add("Odd", "OnUpdate = 42", {.awake = true});
  EXPECT_TRUE(f.app.LoggedContaining("\"OnUpdate\" is", Engine::LogType::Exception));
  EXPECT_TRUE(mono->bInit);
  EXPECT_FALSE(mono->bLoadSuc);
}

TEST(LuaMonoLaunch, TheLaunchFunctionRunsOnceRightAfterTheChunk) {
  MonoFixture f;
  const char* chunk = R"(
    order = {}
    table.insert(order, 'body')
    function Boot() table.insert(order, 'boot'); hits.boot = hits.boot + 1 end
    function OnStart() table.insert(order, 'start') end
  )";
  // The order list is written as a unit variable, hence Booted.order below. Boot follows the body
  // within the load, while OnStart waits for the first frame, and later frames do not call Boot
  // again.
  f.Add("Booted", chunk, {.awake = true}, "Boot");
  f.player().RunFrames(3);
  EXPECT_EQ(f.Hits("boot"), 1);
  EXPECT_EQ(f.Eval<std::string>("table.concat(Booted.order, ',')"), "body,boot,start");

  // Blank names call nothing.
  for (const char* blank : {"", "  ", "\t\n"}) {
    // Loading at Awake means that a launch call would have happened before Add returns, so no
    // frame is needed before the check.
    f.Add("Blank", "function Boot() hits.blank = hits.blank + 1 end", {.awake = true}, blank);
  }
  EXPECT_EQ(f.Hits("blank"), 0);
}

// Unlike an error in the chunk body, one in the launch function comes when the load already counts
// as successful, so bLoadSuc stays true and updates are forwarded.
TEST(LuaMonoLaunch, ARaisingLaunchFunctionLeavesTheBehaviourLoaded) {
  MonoFixture f;
  LuaMono* mono = f.Add("Crash", "function Boot() error('launch failed') end function OnUpdate() hits.update = hits.update + 1 end",
                        {.awake = true, .update = true}, "Boot");
  EXPECT_TRUE(f.app.LoggedContaining("launch failed", Engine::LogType::Exception));
  EXPECT_TRUE(mono->bLoadSuc);
  f.player().RunFrames(2);
  EXPECT_EQ(f.Hits("update"), 2);
}

TEST(LuaMonoForwarding, AnErrorInALifecycleFunctionIsLoggedAndItRunsAgainNextFrame) {
  MonoFixture f;
  // The counter rises before the error and is part of the message, so each call leaves its own log
  // text. Finding both 1 and 3 shows that the first error neither ends the forwarding nor silences
  // later ones.
  f.Add("Faulty", "function OnUpdate() hits.update = hits.update + 1; error('update failed ' .. hits.update) end",
        {.awake = true, .update = true});
  f.player().RunFrames(3);
  EXPECT_EQ(f.Hits("update"), 3);
  EXPECT_TRUE(f.app.LoggedContaining("update failed 1", Engine::LogType::Exception));
  EXPECT_TRUE(f.app.LoggedContaining("update failed 3", Engine::LogType::Exception));
}

// The host runs frames with values of its own on the main Lua stack, more than a frame of
// the stack is sure to have room for: every per-frame call still finds room, a failing one
// included, and the host's values are left as they were.
TEST(LuaMonoForwarding, FramesRunOnAFullLuaStackCallEveryFunctionAndLeaveTheStackAsItWas) {
  MonoFixture f;
  for (int i = 0; i < 3; ++i) f.Add("Counter" + std::to_string(i), kCountingChunk, {.awake = true, .update = true, .fixed = true, .late = true});
  f.Add("Faulty", "function OnUpdate() error('update failed') end", {.awake = true, .update = true});
  lua_State* L = Vorn::LuaMgr::Inst().luaEnv();
  const int before = lua_gettop(L);
  constexpr int kHeld = 3 * LUA_MINSTACK;
  ASSERT_TRUE(lua_checkstack(L, kHeld));
  for (int i = 0; i < kHeld; ++i) lua_pushinteger(L, i);
  f.player().RunFrames(4);
  EXPECT_EQ(f.Hits("update"), 3 * 4);
  EXPECT_EQ(f.Hits("late"), 3 * 4);
  EXPECT_GT(f.Hits("fixed"), 0);
  ASSERT_EQ(lua_gettop(L), before + kHeld);
  for (int i = 0; i < kHeld; ++i) EXPECT_EQ(lua_tointeger(L, before + 1 + i), i);
  lua_settop(L, before);
}

TEST(LuaMonoDelete, TheObjectGoesHalfASecondLaterAndTakesTheUnitWithIt) {
  MonoFixture f(0.125);  // exact in binary: four frames are 0.5 s
  LuaMono* mono = f.Add("Doomed", "function OnUpdate() hits.update = hits.update + 1 end", {.awake = true, .update = true});
  // The handle turns false once the object is destroyed, whereas the raw pointer must not be used
  // after that.
  Engine::Ref<Engine::GameObject> object = mono->gameObject();
  f.player().RunFrames(2);
  f.Run("Doomed.this:Delete()");
  // The later counts are taken relative to this one, so the test does not depend on how many
  // updates ran before Delete.
  const int before = f.Hits("update");

  f.player().RunFrames(3);  // 0.375 s: still there, still running
  ASSERT_TRUE(object);
  EXPECT_EQ(f.Hits("update"), before + 3);
  EXPECT_FALSE(f.app.Logged("销毁了这个 LuaMono"));

  f.player().RunFrames(1);  // 0.5 s: runs this frame, destroyed at its end
  EXPECT_FALSE(object);
  EXPECT_EQ(f.Hits("update"), before + 4);
  EXPECT_TRUE(f.app.Logged("销毁了这个 LuaMono"));
  f.player().RunFrames(2);
  EXPECT_EQ(f.Hits("update"), before + 4);
  // The global entry stays; its "this" is a dead handle now.
  EXPECT_TRUE(f.Eval<bool>("type(Doomed) == 'table'"));
  // Reading a member through the dead handle raises a Lua error, which pcall turns into false.
  EXPECT_FALSE(f.Eval<bool>("pcall(function() return Doomed.this.gameObject end)"));
}

// Looks at the LuaMono listed before it on the same object, once that one's OnDestroy ran.
struct Watcher : Engine::Behaviour {
  Engine::Ref<LuaMono> watched;
  // The results go through pointers to the test's own variables, because the watcher is destroyed
  // together with the object it sits on.
  bool* unitLeft = nullptr;
  bool* functionsLeft = nullptr;
  // Runs after the watched component's OnDestroy, while that component can still be reached. The
  // direct calls ask for the functions themselves, whatever the flags say, and all five must
  // answer false for functionsLeft to become false.
  void OnDestroy() override {
    LuaMono* m = watched.Get();
    *unitLeft = m && m->Table() != nullptr;
    *functionsLeft =
        m && (m->LuaStart() || m->LuaUpdate() || m->LuaFixedUpdate() || m->LuaLatedFixedUpdate() || m->LuaDisable());
  }
};

TEST(LuaMonoUnit, DestructionDisposesTheUnitAndClearsTheFunctions) {
  MonoFixture f;
  LuaMono* mono = f.Add("Gone", kCountingChunk, {.awake = true, .update = true});
  // Asserted first, because finding the unit and the functions gone proves something only if they
  // were there before.
  ASSERT_NE(mono->Table(), nullptr);
  ASSERT_TRUE(mono->LuaUpdate());
  // Both start as true, so a false afterwards can only have been written by the watcher.
  bool unitLeft = true, functionsLeft = true;
  // Added after the LuaMono so that it is listed behind it and its OnDestroy comes later.
  auto* watcher = mono->gameObject()->AddComponent<Watcher>();
  watcher->watched = mono;
  watcher->unitLeft = &unitLeft;
  watcher->functionsLeft = &functionsLeft;
  Engine::Ref<LuaMono> handle(mono);

  // Destroys within the call, so the results can be read without running a frame.
  Engine::DestroyImmediate(mono->gameObject());
  EXPECT_FALSE(handle);
  EXPECT_FALSE(unitLeft);
  EXPECT_FALSE(functionsLeft);
  EXPECT_TRUE(f.app.Logged("销毁了这个 LuaMono"));
  // Lua code can still reach the table under the global name.
  EXPECT_TRUE(f.Eval<bool>("type(Gone) == 'table' and type(Gone.OnUpdate) == 'function'"));
}

TEST(LuaMonoUnit, HostMembersForwardToTheUnitOrAnswerEmpty) {
  MonoFixture f;
  Engine::GameObject* object = Engine::GameObject::Create("Bare");
  // No asset is set, so this component has no unit and each member below has to answer without
  // one.
  auto* bare = object->AddComponent<LuaMono>();
  // The starting values differ from the empty answers, so the checks show that a failed read
  // overwrites its target with 0 or "" and does not leave it alone.
  std::int32_t i = 7;
  float fl = 7;
  std::int64_t l = 7;
  std::optional<std::string> s = "x";
  EXPECT_FALSE(bare->SetLuaVariable("n", std::int32_t{1}));
  EXPECT_FALSE(bare->SetLuaVariable("s", std::string("t")));
  EXPECT_FALSE(bare->SetLuaAction("a", [](const std::string&) {}));
  EXPECT_FALSE(bare->SetLuaFunc("f", [](const std::string& v) { return v; }));
  EXPECT_FALSE(bare->SetLuaBFunc("b", [](const std::string&) { return std::vector<std::uint8_t>{}; }));
  bare->GetLuaVariable("n", i);
  bare->GetLuaVariable("n", fl);
  bare->GetLuaVariable("n", l);
  bare->GetLuaVariable("s", s);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(fl, 0);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(s, "");
  EXPECT_FALSE(bare->ExcLuaAction("a"));
  EXPECT_FALSE(bare->ExcLuaAction("a", "{}"));
  EXPECT_EQ(bare->ExcLuaFunc("f", "{}"), "");

  // Note assigns noted without declaring it, which makes it a unit variable that GetLuaVariable
  // can read back.
  LuaMono* live = f.Add("Live", "function Echo(s) return 'echo ' .. s end function Note(s) noted = s end", {.awake = true});
  EXPECT_TRUE(live->SetLuaVariable("n", std::int32_t{5}));
  // A host function stored in the unit is called by name through ExcLuaFunc just like Echo, which
  // is written in Lua.
  EXPECT_TRUE(live->SetLuaFunc("Upper", [](const std::string& v) { return v + "!"; }));
  live->GetLuaVariable("n", i);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(live->ExcLuaFunc("Echo", "hi"), "echo hi");
  EXPECT_EQ(live->ExcLuaFunc("Upper", "hi"), "hi!");
  EXPECT_TRUE(live->ExcLuaAction("Note", "noted"));
  live->GetLuaVariable("noted", s);
  EXPECT_EQ(s, "noted");
  EXPECT_FALSE(live->ExcLuaAction("Missing"));
}

// The engine's per-frame passes visit a LuaMono only for the functions its load found; a load
// made while a pass runs counts in that pass for a behaviour whose turn is still to come.
TEST(LuaMonoForwarding, ThePassesVisitOnlyForTheFunctionsTheLoadFound) {
  using Engine::Behaviour;
  MonoFixture f;
  // The check on hits.loaded limits the load to one call. The loader is created before the other
  // two, so its turn in a pass comes ahead of the bee's.
  LuaMono* loader = f.Add("Loader", R"(
    function OnUpdate()
      if hits.loaded == 0 then
        hits.loaded = 1
        CS.Engine.GameObject.Find('Bee holder'):GetComponent('Vorn.LuaMono'):LoadLua('Bee',
          'function OnUpdate() hits.bee = hits.bee + 1 end function OnLatedUpdate() end')
      end
    end
  )",
                          {.awake = true});
  // The mask follows the functions found, not the flags: bUpdateState is still false here. The
  // idle component is the reverse case, with the flag set but no OnUpdate, so its mask is 0.
  EXPECT_EQ(loader->perFrameCalls(), Behaviour::kCallsUpdate);
  LuaMono* idle = f.Add("Idle", "function OnStart() end", {.awake = true, .update = true});
  EXPECT_EQ(idle->perFrameCalls(), 0u);

  auto* bee = Engine::GameObject::Create("Bee holder")->AddComponent<LuaMono>();
  // Set ahead of the load, so that the load alone decides when the bee begins to be called.
  bee->bUpdateState = true;
  EXPECT_EQ(bee->perFrameCalls(), 0u);  // nothing loaded yet
  f.player().RunFrames(2);              // all three have started

  // Held back until now so that the load happens in a frame where the bee has already started.
  loader->bUpdateState = true;
  f.player().RunFrames(1);
  EXPECT_EQ(f.Hits("loaded"), 1);
  // The empty OnLatedUpdate is enough for the late bit, although bLatedUpdateState was not set.
  EXPECT_EQ(bee->perFrameCalls(), Behaviour::kCallsUpdate | Behaviour::kCallsLateUpdate);
  EXPECT_EQ(f.Hits("bee"), 1);  // loaded by the earlier behaviour's OnUpdate, called in the same pass
  f.player().RunFrames(2);
  // One call in the loading frame plus one in each of the two frames since.
  EXPECT_EQ(f.Hits("bee"), 3);
}

}  // namespace
