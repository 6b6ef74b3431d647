// The scripting surface of bundles, driven from Lua chunks on the real manager.
#include <string>

#include <gtest/gtest.h>

#include "ManagerFixture.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

using namespace VornTest;

namespace {

class ResourcesSurfaceTest : public ResourcesManagerTest {
 protected:
  // The bundle functions are registered in the Lua state after the base fixture is set up and
  // before any chunk runs.
  void SetUp() override {
    ResourcesManagerTest::SetUp();
    Vorn::Surface::RegisterResources(lua);
  }
  void TearDown() override {
    // Script-held callbacks and objects go before the manager and the player.
    luaState.reset();
    ResourcesManagerTest::TearDown();
  }
  // The leading @ tells Lua to show the rest as a file name in its error messages.
  void Run(const std::string& chunk) { LuaBind::RunChunk(lua, chunk, "@resources_surface_test.lua"); }
  // A global that is missing, nil or false gives false, so tests can poll a variable that a
  // callback will set. The pop leaves the Lua stack as it was.
  bool Global(const char* name) {
    lua_getglobal(lua, name);
    bool truthy = lua_toboolean(lua, -1) != 0;
    lua_pop(lua, 1);
    return truthy;
  }

  std::unique_ptr<LuaBind::State> luaState = std::make_unique<LuaBind::State>();
  // Members are initialised in declaration order, so this must stay below luaState.
  lua_State* lua = luaState->get();
};

}  // namespace

TEST_F(ResourcesSurfaceTest, ScriptsLoadReadAndReleaseBundles) {
  BuildChain();
  // Globals such as a and keptAsset carry values into the second chunk, since locals end with this
  // one. The text "not called" lets a callback that received nil be told from one that never ran.
  Run(R"(
    local m = CS.Vorn.ResourcesManager.Inst
    assert(m.rootTran ~= nil)
    m:OnInit()
    local x = m:LoadAB("x.ab")
    assert(x.name == "x.ab" and x.isLoaded)
    assert(x:LoadText("text") == "X")
    assert(x:LoadText("none") == nil)
    assert(x:LoadBytes("text") == "X")
    assert(x:Contains("text") and not x:Contains("none"))
    local names = x:GetAllAssetNames()
    assert(#names == 1 and names[1] == "text")
    local asset = x:LoadAsset("text")
    assert(asset.name == "text" and asset.text == "X" and asset.bytes == "X" and asset.isLoaded)
    assert(m:LoadAB("ghost.ab") == nil)

    outside = "not called"
    m:LoadABAsync("ghost.ab", function(bundle) outside = bundle end)
    assert(outside == nil, "a name outside the manifest is answered at once with nil")

    m:LoadABAsync("a.ab", function(bundle) a = bundle end)
    assert(m:UnloadAsync("x.ab") == true)
    assert(m:UnloadAsync("x.ab") == false)
    keptAsset = asset
  )");
  ASSERT_TRUE(StepUntil([&] { return Global("a"); }));
  Run(R"(
    assert(a:LoadText("text") == "A")
    assert(not keptAsset.isLoaded, "the released bundle was unloaded with its objects")
  )");
}

TEST_F(ResourcesSurfaceTest, ScriptConstructedManagerWorksOnItsOwn) {
  BuildChain();
  // OnInit is not called here; reading the manifest is enough for background loads. Keeping the
  // manager in a global also keeps it reachable from Lua while the load runs.
  Run(R"(
    own = CS.Vorn.ResourcesManager()
    own:LoadMainfest()
    own:LoadABAsync("x.ab", function(bundle) x = bundle end)
  )");
  ASSERT_TRUE(StepUntil([&] { return Global("x"); }));
  Run(R"(assert(x:LoadText("text") == "X"))");
}
