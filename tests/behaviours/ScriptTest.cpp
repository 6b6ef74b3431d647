// LuaMono as scripts reach it: CS.Vorn.LuaMono, a LuaMono added through the engine surface
// and loaded with LoadLua, and its members.
#include <gtest/gtest.h>

#include <string>

#include "BehaviourApp.h"
#include "lua/LuaMono.h"

namespace {

using Vorn::LuaMono;
using VornTest::BehaviourApp;

struct ScriptFixture : BehaviourApp {
  // The metatable answers 0 for a missing key, so a chunk can write hits.start = hits.start + 1
  // without setting it first (0 + 1 = 1), and a counter that was not touched reads as 0.
  ScriptFixture() { Run("hits = setmetatable({}, { __index = function() return 0 end })"); }
  int Hits(const std::string& what) { return Eval<int>("hits." + what); }
};

TEST(LuaMonoScript, AddedThroughTheEngineSurfaceAndLoadedWithLoadLua) {
  ScriptFixture f;
  f.Run(R"(
    holder = CS.Engine.GameObject.Create('Holder')
    mono = holder:AddComponent('Vorn.LuaMono')
    mono:LoadLua('Chat', [[
      function OnStart() hits.start = hits.start + 1 end
      function OnUpdate() hits.update = hits.update + 1 end
    ]])
  )");
  auto* mono = Engine::GameObject::Find("Holder")->GetComponent<LuaMono>();
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(f.Eval<LuaMono*>("mono"), mono);
  EXPECT_TRUE(f.Eval<bool>("mono == Chat.this and mono == holder:GetComponent('Vorn.LuaMono')"));
  EXPECT_EQ(f.Eval<std::string>("mono.gameObject.name"), "Holder");
  EXPECT_EQ(f.Eval<std::string>("mono.TheTableGlobalName"), "Chat");
  EXPECT_TRUE(mono->bLoadSuc);

  // Loaded before its start step: OnStart runs there. The flags start false.
  f.player().RunFrames(2);
  EXPECT_EQ(f.Hits("start"), 1);
  EXPECT_EQ(f.Hits("update"), 0);
  f.Run("mono.bUpdateState = true");
  f.player().RunFrames(2);
  EXPECT_EQ(f.Hits("update"), 2);
  EXPECT_TRUE(f.Eval<bool>("mono.bUpdateState and not mono.bFixedUpdateState and not mono.bLatedUpdateState"));
  f.Run("mono.bFixedUpdateState = true; mono.bLatedUpdateState = true");
  EXPECT_TRUE(mono->bFixedUpdateState && mono->bLatedUpdateState);

  // It passes where the engine surface takes a component.
  Engine::Ref<LuaMono> handle(mono);
  // Passing the component removes it alone: the handle is empty after a frame, while Holder is
  // still found.
  f.Run("CS.Engine.GameObject.Destroy(mono)");
  f.player().RunFrames(1);
  EXPECT_FALSE(handle);
  EXPECT_TRUE(f.app.Logged("销毁了这个 LuaMono"));
  EXPECT_NE(Engine::GameObject::Find("Holder"), nullptr);
}

// The two frames before LoadLua use up the start step while nothing is loaded. The chunk body
// still runs, which hits.body shows, but OnStart is not called afterwards.
TEST(LuaMonoScript, LoadedAfterItsStartNeverGetsOnStart) {
  ScriptFixture f;
  f.Run("mono = CS.Engine.GameObject.Create('Late'):AddComponent('Vorn.LuaMono')");
  f.player().RunFrames(2);
  f.Run(R"(mono:LoadLua('LateOne', 'function OnStart() hits.start = hits.start + 1 end hits.body = 1'))");
  f.player().RunFrames(3);
  EXPECT_EQ(f.Hits("body"), 1);
  EXPECT_EQ(f.Hits("start"), 0);
}

// LoadLua changes TheTableGlobalName even when it loads nothing. An empty text leaves bInit false,
// so a later call can still load. Once First has loaded, the call for Second changes the name but
// neither runs its chunk nor makes a table.
TEST(LuaMonoScript, LoadLuaLoadsOnceAndAnEmptyTextLoadsNothing) {
  ScriptFixture f;
  f.Run("mono = CS.Engine.GameObject.Create('Twice'):AddComponent('Vorn.LuaMono')");
  auto* mono = Engine::GameObject::Find("Twice")->GetComponent<LuaMono>();

  f.Run("mono:LoadLua('Empty', '')");
  EXPECT_EQ(f.Eval<std::string>("mono.TheTableGlobalName"), "Empty");
  EXPECT_FALSE(mono->bInit);
  EXPECT_TRUE(f.Eval<bool>("Empty == nil"));

  f.Run("mono:LoadLua('First', 'hits.loads = hits.loads + 1')");
  EXPECT_TRUE(mono->bLoadSuc);
  f.Run("mono:LoadLua('Second', 'hits.loads = hits.loads + 1')");
  EXPECT_EQ(f.Hits("loads"), 1);
  EXPECT_EQ(f.Eval<std::string>("mono.TheTableGlobalName"), "Second");
  EXPECT_TRUE(f.Eval<bool>("Second == nil and First.this == mono"));
}

TEST(LuaMonoScript, AChunkErrorReachesTheCallerOfLoadLua) {
  ScriptFixture f;
  f.Run("mono = CS.Engine.GameObject.Create('Err'):AddComponent('Vorn.LuaMono')");
  // pcall gets the function and its self separately, since the colon form would make the call
  // before pcall could catch its error.
  f.Run("ok, message = pcall(mono.LoadLua, mono, 'Bad', 'error(\"no good\")')");
  EXPECT_FALSE(f.Eval<bool>("ok"));
  EXPECT_NE(f.Eval<std::string>("message").find("no good"), std::string::npos);
  // The table is made before the chunk runs, so it is there even though the body failed.
  EXPECT_TRUE(f.Eval<bool>("type(Bad) == 'table'"));
  // Syntax errors too.
  f.Run("mono2 = CS.Engine.GameObject.Create('Err2'):AddComponent('Vorn.LuaMono')");
  f.Run("ok, message = pcall(mono2.LoadLua, mono2, 'Syntax', 'function (')");
  EXPECT_FALSE(f.Eval<bool>("ok"));
  EXPECT_NE(f.Eval<std::string>("message").find("Syntax.lua"), std::string::npos);
}

TEST(LuaMonoScript, MembersAndTheirAccess) {
  ScriptFixture f;
  f.Run("mono = CS.Engine.GameObject.Create('M'):AddComponent('Vorn.LuaMono')");
  EXPECT_NE(f.Error("mono.TheTableGlobalName = 'x'").find("read-only"), std::string::npos);
  EXPECT_NE(f.Error("mono.bInit = true").find("Vorn.LuaMono"), std::string::npos);
  // Error gives the text "no error" when the chunk succeeds, so this asks just that assigning a
  // string to a bool fails, whatever the message.
  EXPECT_NE(f.Error("mono.bUpdateState = 'yes'"), "no error");
  EXPECT_TRUE(f.Eval<bool>("mono.luaUnit == nil and mono.ExcLuaAction == nil"));
}

TEST(LuaMonoScript, TheScriptConstructorMakesABehaviourOnNoObject) {
  ScriptFixture f;
  f.Run(R"(
    loose = CS.Vorn.LuaMono()
    loose:LoadLua('Loose', 'function Hello() return "hi" end')
  )");
  EXPECT_TRUE(f.Eval<bool>("loose.gameObject == nil and Loose.this == loose"));
  EXPECT_EQ(f.Eval<std::string>("Loose.Hello()"), "hi");
  // With no object to destroy, Delete warns and leaves the behaviour alive, which the handle taken
  // afterwards confirms.
  f.Run("loose:Delete()");
  EXPECT_TRUE(f.app.LoggedContaining("on no scene object", Engine::LogType::Warning));
  EXPECT_NE(f.Error("CS.Vorn.LuaMono(1)").find("invalid arguments to Vorn.LuaMono constructor!"), std::string::npos);

  // Dropped by the script, it goes with the next collection; its table stays reachable.
  Engine::Ref<LuaMono> handle(f.Eval<LuaMono*>("loose"));
  ASSERT_TRUE(handle);
  // Clearing the global lets the collector take the behaviour, as the handle does not hold it. The
  // Loose table is still reachable as a global, so its functions outlive the behaviour.
  f.Run("loose = nil; collectgarbage(); collectgarbage()");
  EXPECT_FALSE(handle);
  EXPECT_EQ(f.Eval<std::string>("Loose.Hello()"), "hi");
}

TEST(LuaMonoScript, DeleteFromInsideTheChunk) {
  // An eighth of a second is exact in binary, so four frames add up to exactly 0.5 s, with no
  // rounding that could move the last tick.
  BehaviourApp f(0.125);
  f.Run(R"(
    mono = CS.Engine.GameObject.Create('SelfDelete'):AddComponent('Vorn.LuaMono')
    mono.bUpdateState = true
    mono:LoadLua('Quitter', 'ticks = 0 function OnUpdate() ticks = ticks + 1; if ticks == 1 then this:Delete() end end')
  )");
  f.player().RunFrames(10);
  EXPECT_EQ(f.Eval<int>("Quitter.ticks"), 5);  // the frame of the call and four more (0.5 s)
  // Delete takes the whole object, unlike Destroy on the component. The Quitter table remains
  // readable, which is how ticks can be checked after the end.
  EXPECT_EQ(Engine::GameObject::Find("SelfDelete"), nullptr);
}

}  // namespace
