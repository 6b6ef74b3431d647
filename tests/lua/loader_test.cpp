#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// A module laid out as a folder (a/b/init.lua) is found where the default loader reads
// a/b.lua: the package, enciphered or plain as the definition says, or the writable
// directory when the outside list names a/b/init.lua. Its chunk gets the module name, as
// from any searcher, and requires its own siblings by their full names.
TEST(FolderModules, InitLuaIsFoundThroughTheDefaultLoadersReadPath) {
  struct Case {
    const char* name;
    bool enciphered;     // the package's scripts as vorn-pack ships them by default
    bool listed;         // a hot update put a/b/init.lua into the writable directory
  };
  const std::vector<Case> cases = {
      {"package, enciphered", true, false},
      {"package, plain text", false, false},
      {"writable directory after a hot update", true, true},
  };
  for (const Case& c : cases) {
    LoaderFixture f;
    const auto write = [&](const std::filesystem::path& file, const std::string& source) {
      c.enciphered ? TestApp::WriteScript(file, source) : TestApp::Write(file, source);
    };
    if (!c.enciphered) TestApp::Write(f.app.persistent() / "Definition", "bloadluaDecrypt:false\r\n");
    const auto package = f.app.streamingAssets() / "Lua";
    write(package / "a" / "b" / "init.lua",
          "local name = ...\nreturn { from = 'package', name = name, util = require(name .. '.util') }");
    write(package / "a" / "b" / "util.lua", "return 'util from the package'");
    write(f.app.persistent() / "Lua" / "a" / "b" / "init.lua",
          "return { from = 'writable', name = ..., util = require('a.b.util') }");
    f.Start();
    if (c.listed) AppMgr::Inst().outSideSrcLst = {"a/b/init.lua"};

    f.Run("m = require 'a.b'");
    EXPECT_EQ(f.Eval<std::string>("m.from"), c.listed ? "writable" : "package") << c.name;
    EXPECT_EQ(f.Eval<std::string>("m.name"), "a.b") << c.name;
    EXPECT_EQ(f.Eval<std::string>("m.util"), "util from the package") << c.name;
    EXPECT_TRUE(f.Eval<bool>("package.loaded['a.b'] == m")) << c.name;
  }
}

// A file a/b.lua wins over a folder a/b/ (every loader is asked for the module itself
// first); a folder module that is missing names the init.lua each loader tried, and a
// listed init.lua missing from the writable directory is not looked for in the package.
TEST(FolderModules, TheModuleFileComesFirstAndAMissNamesTheInitLuaTried) {
  LoaderFixture f;
  const auto package = f.app.streamingAssets() / "Lua";
  TestApp::WriteScript(package / "both.lua", "return 'the file'");
  TestApp::WriteScript(package / "both" / "init.lua", "return 'the folder'");
  TestApp::WriteScript(package / "gone" / "init.lua", "return 'the package copy'");
  f.Start();
  AppMgr::Inst().outSideSrcLst = {"gone/init.lua"};
  f.Run("CS.Vorn.LuaMgr.Inst:SetPath(function(name) return nil end)");

  EXPECT_EQ(f.Eval<std::string>("require 'both'"), "the file");
  const std::string missing = f.Error("require 'x.y'");
  for (const std::string& part :
       {std::string("host loader 1: the default loader: no file ") + (package / "x" / "y.lua").string(),
        "host loader 1 as a folder module (x/y/init.lua): the default loader: no file " +
            (package / "x" / "y" / "init.lua").string() + " in the package",
        std::string("host loader 2 as a folder module (x/y/init.lua): a script loader")}) {
    EXPECT_NE(missing.find(part), std::string::npos) << "\"" << part << "\" not in:\n" << missing;
  }
  const std::string gone = f.Error("require 'gone'");
  EXPECT_NE(gone.find("no file " + (f.app.persistent() / "Lua" / "gone" / "init.lua").string()), std::string::npos)
      << gone;
  // With no loader at all the folder searcher adds nothing to the list's own line.
  f.Run("CS.Vorn.LuaMgr.Inst:CleanWithPath()");
  const std::string empty = f.Error("require 'x.y'");
  EXPECT_EQ(empty.find("as a folder module"), std::string::npos) << empty;
}

// A module that no loader finds: require's error lists each host loader with what it tried,
// with real paths, and the standard file searchers (whose paths are empty) add nothing.
TEST(LoaderMessages, AMissingModuleListsWhereEachLoaderLooked) {
  struct Case {
    const char* name;
    std::string setup;                // Lua run before the require
    bool listed = false;              // main.lua in the script outside list
    bool noAndroidSide = false;       // the package cannot be read at all
    std::vector<std::string> parts;   // "@P" stands for the package folder, "@W" for the writable one
  };
  const std::vector<Case> cases = {
      {"default loader only", "", false, false,
       {"module 'main' not found", "host loader 1: the default loader: no file @P/Lua/main.lua in the package"}},
      {"listed in the outside list", "", true, false,
       {"host loader 1: the default loader: no file @W/Lua/main.lua (main.lua is in the script outside list"}},
      {"a script loader after the default one", "CS.Vorn.LuaMgr.Inst:SetPath(function(name) return nil end)", false,
       false, {"host loader 1: the default loader: no file @P/Lua/main.lua", "host loader 2: a script loader (the function at test:1) returned nil"}},
      {"no loader at all", "CS.Vorn.LuaMgr.Inst:CleanWithPath()", false, false,
       {"the host's loader list is empty", "SetPath"}},
      {"no Android side", "", false, true, {"reading @P/Lua/main.lua through the Android side failed"}},
  };
  for (const Case& c : cases) {
    LoaderFixture f;
    if (c.noAndroidSide) std::filesystem::remove(f.app.resources() / "Android.txt");
    f.Start();
    if (c.listed) AppMgr::Inst().outSideSrcLst = {"main.lua"};
    if (!c.setup.empty()) f.Run(c.setup);
    const std::string error = f.Error("require 'main'");
    EXPECT_EQ(error.find("no file ''"), std::string::npos) << c.name << ": " << error;
    for (std::string part : c.parts) {
      for (const auto& [mark, dir] : {std::pair{"@P", f.app.streamingAssets()}, std::pair{"@W", f.app.persistent()}}) {
        if (const auto at = part.find(mark); at != std::string::npos) part.replace(at, 2, dir.string());
      }
      EXPECT_NE(error.find(part), std::string::npos) << c.name << ": \"" << part << "\" not in:\n" << error;
    }
  }
}

// A script written as plain text while the loader deciphers: the error says so and how to
// ship plain scripts. A deciphered script with a real syntax error gets no such line, and
// with deciphering off a plain script just loads.
TEST(LoaderMessages, APlainScriptUnderDecipheringSaysHowToShipPlainScripts) {
  {
    LoaderFixture f;
    TestApp::Write(f.app.streamingAssets() / "Lua" / "main.lua", "local answer = 42\nreturn answer\n");
    TestApp::WriteScript(f.app.streamingAssets() / "Lua" / "broken.lua", "return = 1");
    f.Start();
    const std::string plain = f.Error("require 'main'");
    for (const char* part : {"error loading module 'main'", "main.lua is plain Lua text as stored",
                             "bloadluaDecrypt is on", "vorn-pack release --plain-scripts", "bloadluaDecrypt:false"}) {
      EXPECT_NE(plain.find(part), std::string::npos) << part << " not in:\n" << plain;
    }
    const std::string broken = f.Error("require 'broken'");
    EXPECT_NE(broken.find("error loading module 'broken'"), std::string::npos) << broken;
    EXPECT_EQ(broken.find("bloadluaDecrypt"), std::string::npos) << broken;
  }
  LoaderFixture f;
  TestApp::Write(f.app.persistent() / "Definition", "bloadluaDecrypt:false\r\n");
  TestApp::Write(f.app.streamingAssets() / "Lua" / "main.lua", "local answer = 42\nreturn answer\n");
  f.Start();
  EXPECT_EQ(f.Eval<int>("require 'main'"), 42);
}

}  // namespace
