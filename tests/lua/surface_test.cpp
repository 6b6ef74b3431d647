/*
 * Runs Lua snippets inside a started TestApp and checks that scripts see the same values, objects
 * and errors as the host. Each test builds a SurfaceFixture, which hooks the Engine and core
 * registrations into LuaMgr and then brings up AppMgr. Snippets hand values to one another through
 * Lua globals: Run executes statements, Eval converts an expression to a C++ type, and Error
 * returns the message of a snippet that is meant to fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "../core/TestApp.h"
#include "LuaChunks.h"
#include "core/AppMgr.h"
#include "lua/LuaMgr.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "util/cipher/Interpreter.h"
#include "vorn/Settings.h"

namespace {

using Vorn::AppMgr;
using Vorn::LuaMgr;
using VornTest::TestApp;

struct SurfaceFixture : VornTest::LuaChunks {
  // The order matters: the installer has to be set and the definition file written before the app
  // starts and AppMgr is first used, because both are read on the way up.
  SurfaceFixture() {
    LuaMgr::SetEnvironmentInstaller([](lua_State* L) {
      Vorn::Surface::RegisterEngine(L);
      Vorn::Surface::RegisterCore(L);
    });
    // The URL value contains colons itself and still comes back whole through HotURL, so a line
    // splits at its first colon and the CRLF is not part of the value.
    TestApp::Write(app.resources() / "Definition.txt", "sHotUrl:http://127.0.0.1:1/up\r\niBundleVersion:3\r\n");
    app.Start();
    AppMgr::Inst();
  }
  // The installer is static state on LuaMgr and would otherwise carry over into later tests. This
  // body runs before `app` is destroyed.
  ~SurfaceFixture() { LuaMgr::SetEnvironmentInstaller(nullptr); }
  TestApp app;
};

TEST(CoreSurface, AppMgrAsScriptsSeeIt) {
  SurfaceFixture f;
  EXPECT_TRUE(f.Eval<bool>("CS.Vorn.AppMgr.Inst == CS.Vorn.AppMgr.Inst"));
  // The script value converts back to the address of the host's own singleton, not to a copy.
  EXPECT_EQ(f.Eval<AppMgr*>("CS.Vorn.AppMgr.Inst"), &AppMgr::Inst());
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.AppMgr.Platform"), "_ANDROID");
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.AppMgr.PluginUnit"), "");
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.AppMgr.MainAbName"), "Android");
  EXPECT_EQ(f.Eval<int>("CS.Vorn.AppMgr.WorkingModel"), 0);
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.AppMgr.SrcVersionsStreaming"), "src_versions_streaming");
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.AppMgr.GameByteKey"), std::string(Vorn::Settings::GameByteKey));
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.AppMgr.Inst.HotURL"), "http://127.0.0.1:1/up");
  EXPECT_EQ(f.Eval<int>("CS.Vorn.AppMgr.Inst.BundleCode"), 3);
  // A host string without a value reads as nil, whereas PluginUnit above is an empty string.
  EXPECT_TRUE(f.Eval<bool>("CS.Vorn.AppMgr.Inst.SrcVersion == nil"));
  EXPECT_TRUE(f.Eval<bool>("CS.Vorn.AppMgr.Inst:GetAppBoolDefinition('bloadluaDecrypt')"));
  // An absent string key gives an empty string, but a key starting with 'i' gives nil from the
  // string getter even though the file defines it.
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.AppMgr.Inst:GetAppStringDefinition('sAbsent')"), "");
  EXPECT_TRUE(f.Eval<bool>("CS.Vorn.AppMgr.Inst:GetAppStringDefinition('iBundleVersion') == nil"));

  // LuaPath has two results in Lua, a flag and a path. The path is filled in even when the flag is
  // false.
  f.Run("ok, path = CS.Vorn.AppMgr.Inst:LuaPath('main.lua')");
  EXPECT_FALSE(f.Eval<bool>("ok"));
  EXPECT_EQ(f.Eval<std::string>("path"), "Lua/main.lua");

  // Read-only members and the missing constructor.
  EXPECT_NE(f.Error("CS.Vorn.AppMgr.Inst.HotURL = 'x'").find("read-only"), std::string::npos);
  EXPECT_NE(f.Error("CS.Vorn.AppMgr.Platform = 'x'").find("read-only"), std::string::npos);
  EXPECT_NE(f.Error("CS.Vorn.AppMgr()").find("Vorn.AppMgr does not have a constructor!"), std::string::npos);
  EXPECT_NE(f.Error("CS.Vorn.LuaMgr()").find("Vorn.LuaMgr does not have a constructor!"), std::string::npos);
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.Const.SDKMasterFileName"), "GameHelper");
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.Const.AppPackageName"), std::string(Vorn::Settings::AppPackageName));
}

TEST(CoreSurface, InterpreterKeysAndTransforms) {
  SurfaceFixture f;
  // The globals set here are compared below. Encrypt accepts either a key object or the words a
  // key is made from, and both routes must give identical bytes.
  f.Run(R"(
    local I = CS.Zephal.Interpreter
    key = I.GenerateKey('abc', 'xyz', true)
    noKey = I.GenerateKey('')
    data = 'print(1) -- thirty-three bytes!!'
    sealed = I.Encrypt(data, key)
    opened = I.Decrypt(sealed, key)
    byWords = I.Encrypt(data, 'abc', 'xyz', true)
    byWord = I.Encrypt(data, 'abc')
    byOneKey = I.Encrypt(data, I.GenerateKey('abc'))
    byteKey = CS.Vorn.AppMgr.Inst.ByteKey
  )");
  EXPECT_TRUE(f.Eval<bool>("noKey == nil"));
  // The transform keeps the length, so sealed data takes as many bytes as its source.
  EXPECT_TRUE(f.Eval<bool>("opened == data and sealed ~= data and #sealed == #data"));
  EXPECT_TRUE(f.Eval<bool>("byWords == sealed and byWord == byOneKey"));
  EXPECT_TRUE(f.Eval<bool>("byteKey == CS.Vorn.AppMgr.Inst.ByteKey"));

  // The host Encrypt changes its vector in place, while the script version returns a new string.
  // The same key must give the same bytes on both sides.
  std::vector<std::uint8_t> host{'p', 'r', 'i', 'n', 't'};
  Zephal::Interpreter::Encrypt(host, *AppMgr::Inst().ByteKey());
  EXPECT_EQ(f.Eval<std::vector<std::uint8_t>>("CS.Zephal.Interpreter.Encrypt('print', byteKey)"), host);

  // nil is refused as a missing key and '' as an empty word, although GenerateKey('') above
  // quietly returned nil.
  EXPECT_NE(f.Error("CS.Zephal.Interpreter.Encrypt('x', nil)").find("the key is nil"), std::string::npos);
  EXPECT_NE(f.Error("CS.Zephal.Interpreter.Encrypt('x', '')").find("empty word"), std::string::npos);
  EXPECT_NE(f.Error("CS.Zephal.Interpreter()").find("does not have a constructor!"), std::string::npos);
  EXPECT_NE(f.Error("CS.Zephal.Interpreter.InterKey()").find("does not have a constructor!"), std::string::npos);
}

TEST(EngineSurface, ObjectsAreHandlesThatDie) {
  SurfaceFixture f;
  // `made` and `found` refer to the same object, so the rename through one and the Destroy through
  // the other both act on it.
  f.Run(R"(
    local GO = CS.Engine.GameObject
    made = GO.Create('Made')
    created = GO()
    unnamed = created.name
    found = GO.Find('Made')
    made.name = 'Renamed'
    created:SetActive(false)
    GO.Destroy(found)
  )");
  // Destroy has already been called, but the object can still be found until a frame has run.
  EXPECT_TRUE(f.Eval<bool>("CS.Engine.GameObject.Find('Renamed') ~= nil"));
  EXPECT_FALSE(f.Eval<bool>("created.activeSelf"));
  EXPECT_EQ(f.Eval<std::string>("unnamed"), "New Game Object");
  f.app.player().RunFrames(1);
  EXPECT_TRUE(f.Eval<bool>("CS.Engine.GameObject.Find('Renamed') == nil"));
  // The Lua handle outlives its object; using it afterwards raises an error instead of giving nil.
  EXPECT_NE(f.Error("return made.name").find("destroyed"), std::string::npos);

  EXPECT_EQ(f.Eval<std::string>("CS.Engine.Application.platform"), "Linux");
  EXPECT_EQ(f.Eval<std::string>("CS.Engine.Application.persistentDataPath"), f.app.persistent().string());
  EXPECT_EQ(f.Eval<std::int64_t>("CS.Engine.Time.frameCount"), 1);
  f.Run("CS.Engine.Debug.Log('from a script'); CS.Engine.Debug.LogWarning('careful'); print('printed', 1, nil)");
  EXPECT_TRUE(f.app.Logged("from a script"));
  EXPECT_TRUE(f.app.LoggedContaining("careful", Engine::LogType::Warning));
  // print joins its arguments with tabs and writes nil as text.
  EXPECT_TRUE(f.app.Logged("printed\t1\tnil"));
  f.Run("CS.Engine.Application.Quit()");
  EXPECT_TRUE(Engine::Application::quitRequested());
}

}  // namespace
