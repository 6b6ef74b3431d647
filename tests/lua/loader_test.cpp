#include <gtest/gtest.h>

#include <string>

#include "../core/TestApp.h"
#include "LuaChunks.h"
#include "core/AppMgr.h"
#include "lua/LuaMgr.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace {

using Vorn::AppMgr;
using Vorn::LuaMgr;
using VornTest::TestApp;

// A real app folder whose package and writable directory hold script files, with AppMgr
// built (so the default loader is first) and the core surface installed.
struct LoaderFixture : VornTest::LuaChunks {
  LoaderFixture() {
    LuaMgr::SetEnvironmentInstaller([](lua_State* L) { Vorn::Surface::RegisterCore(L); });
  }
  ~LoaderFixture() { LuaMgr::SetEnvironmentInstaller(nullptr); }

  void Start() {
    app.Start();
    AppMgr::Inst();
  }

  TestApp app;
};

TEST(DefaultLoader, ReadsThePackageThroughTheAndroidSideAndDeciphers) {
  LoaderFixture f;
  TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "a" / "b.lua", "return 'package a.b'");
  TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "x" / "lua.lua", "return 'x.lua as a module name'");
  // Only the outside list sends a read to the writable directory.
  TestApp::WriteScript(f.app.persistent() / "Lua" / "a" / "b.lua", "return 'writable a.b'");
  f.Start();

  EXPECT_EQ(f.Eval<std::string>("require 'a.b'"), "package a.b");
  EXPECT_EQ(f.Eval<std::string>("require 'x.lua'"), "x.lua as a module name");
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.LuaMgr.Inst:ReadLuaFile('a.b')"), "return 'package a.b'");
  EXPECT_TRUE(f.Eval<bool>("CS.Vorn.LuaMgr.Inst:ReadLuaFile('no.such') == nil"));
  // The chunk is named after the module name.
  TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "named.lua", "return debug.getinfo(1, 'S').source");
  EXPECT_EQ(f.Eval<std::string>("require 'named'"), "@named");
}

TEST(DefaultLoader, TheOutsideListAloneDecidesWhereAFileIsRead) {
  LoaderFixture f;
  TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "a" / "b.lua", "return 'package'");
  TestApp::WriteScript(f.app.persistent() / "Lua" / "a" / "b.lua", "return 'writable'");
  TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "gone.lua", "return 'package gone'");
  f.Start();
  AppMgr::Inst().outSideSrcLst = {"a/b.lua", "gone.lua"};

  EXPECT_EQ(f.Eval<std::string>("require 'a.b'"), "writable");
  // Listed but missing from the writable directory: not looked for in the package.
  EXPECT_NE(f.Error("require 'gone'").find("module 'gone' not found"), std::string::npos);
}

TEST(DefaultLoader, DecipheringFollowsTheDefinition) {
  LoaderFixture f;
  TestApp::Write(f.app.persistent() / "Definition", "bloadluaDecrypt:false\r\n");
  TestApp::Write(f.app.streamingAssets() / "Lua" / "plain.lua", "return 'plain text'");
  f.Start();
  EXPECT_EQ(f.Eval<std::string>("require 'plain'"), "plain text");
}

TEST(LoaderList, OrderInsertDeleteAndClean) {
  LoaderFixture f;
  TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "m1.lua", "return 'default m1'");
  TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "m2.lua", "return 'default m2'");
  TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "m3.lua", "return 'default m3'");
  f.Start();
  ASSERT_EQ(LuaMgr::Inst().Loaders().size(), 1u);

  f.Run(R"(
    local mgr = CS.Vorn.LuaMgr.Inst
    seen = {}
    first = function(name)
      seen[#seen + 1] = name
      if name == 'm1' then return 'return "first " .. debug.getinfo(1, "S").source', 'renamed.m1' end
    end
    mgr:InsertPath(0, first)
  )");
  // The inserted loader comes before the default one and may rename the chunk.
  EXPECT_EQ(f.Eval<std::string>("require 'm1'"), "first @renamed.m1");
  EXPECT_EQ(f.Eval<std::string>("require 'm2'"), "default m2");
  EXPECT_EQ(f.Eval<std::string>("table.concat(seen, ',')"), "m1,m2");

  // DelPath with another function leaves the list; with the same one removes it.
  f.Run("CS.Vorn.LuaMgr.Inst:DelPath(function() end)");
  EXPECT_EQ(LuaMgr::Inst().Loaders().size(), 2u);
  f.Run("CS.Vorn.LuaMgr.Inst:DelPath(first)");
  EXPECT_EQ(LuaMgr::Inst().Loaders().size(), 1u);

  EXPECT_NE(f.Error("CS.Vorn.LuaMgr.Inst:InsertPath(5, function() end)").find("InsertPath: index 5"),
            std::string::npos);

  f.Run("CS.Vorn.LuaMgr.Inst:CleanWithPath()");
  EXPECT_TRUE(LuaMgr::Inst().Loaders().empty());
  EXPECT_NE(f.Error("require 'm3'").find("module 'm3' not found"), std::string::npos);
  // A loader added again serves the next require.
  f.Run("CS.Vorn.LuaMgr.Inst:SetPath(function(name) return 'return \"late \" .. ...' end)");
  EXPECT_EQ(f.Eval<std::string>("require 'm3'"), "late m3");
  // Modules already loaded are not asked for again.
  EXPECT_EQ(f.Eval<std::string>("require 'm2'"), "default m2");
}

TEST(LoaderList, ALoaderErrorIsTheRequiringScriptsError) {
  LoaderFixture f;
  f.Start();
  f.Run("CS.Vorn.LuaMgr.Inst:InsertPath(0, function(name) error('loader broke on ' .. name) end)");
  EXPECT_NE(f.Error("require 'anything'").find("loader broke on anything"), std::string::npos);
  EXPECT_NE(f.Error("CS.Vorn.LuaMgr.Inst:SetPath(42)").find("the loader must be a function"), std::string::npos);
}

}  // namespace
