#pragma once
// A launched app: a temporary app folder (tests/core's TestApp) whose scene has the entry
// component Main and the GameHelper object, a package main.lua, the start-up hooks and
// the scripting surface of the bridge. Launch() runs the start-up, so the launch unit
// holds the bridge functions and SDKManager has its listener.
#include <string>
#include <string_view>

#include "TestApp.h"
#include "bridge/GameHelperSdk.h"
#include "bridge/SDKManager.h"
#include "core/GameHelper.h"
#include "core/AppMgr.h"
#include "core/CoreComponents.h"
#include "core/StartupHooks.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "lua/LuaMgr.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace VornTest {

class BridgeApp {
 public:
  explicit BridgeApp(std::string_view main = "") {
    TestApp::Write(app.scene(), R"({ "objects": [
      { "name": "Launcher", "components": [ { "type": "Exclude.Main", "fields": { "obj": { "object": "Helper" } } } ] },
      { "name": "Helper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] }
    ] })");
    TestApp::WriteScript(app.streamingAssets() / "Lua" / "main.lua", main);
    Vorn::RegisterCoreComponents();
    Vorn::LuaMgr::SetEnvironmentInstaller([](lua_State* L) {
      Vorn::Surface::RegisterEngine(L);
      Vorn::Surface::RegisterCore(L);
      Vorn::Surface::RegisterBridge(L);
    });
    auto& hooks = Vorn::Startup();
    hooks.bindWithSdk = [](Vorn::Exclude::GameHelper& helper) { Vorn::Exclude::GameHelperSdk::bindWithSdk(helper); };
    hooks.setSdkPackageId = [](int value) { Vorn::SDKManager::Inst()->PackageId = value; };
    hooks.createSdkListener = [] { Vorn::SDKManager::Inst()->CreateSDKListenerInstance(); };
  }
  ~BridgeApp() { Vorn::LuaMgr::SetEnvironmentInstaller(nullptr); }

  // Starts the player and runs the start-up; the engine log is recorded from here on.
  void Launch() {
    app.Start();
    if (!Engine::Scene::LoadFirstScene()) throw std::runtime_error("BridgeApp: the first scene did not load");
    app.player().RunFrames(2);
  }

  void Run(const std::string& chunk) {
    LuaBind::RunChunk(Vorn::LuaMgr::Inst().luaEnv(), chunk, "=test");
  }
  template <class T>
  T Eval(const std::string& expression) {
    lua_State* L = Vorn::LuaMgr::Inst().luaEnv();
    LuaBind::detail::StackGuard guard(L);
    LuaBind::RunChunk(L, "return " + expression, "=test", 0, 1);
    return LuaBind::Get<T>(L, -1);
  }
  void Frames(int count = 1) { app.player().RunFrames(count); }

  static void Define(std::string_view key, std::string value) {
    Vorn::AppMgr::Inst().SetAppStringDefinition(key, std::move(value), true);
  }

  // The "[SDK]--" lines of the log, in order.
  std::vector<std::string> SdkLines() const {
    std::vector<std::string> lines;
    for (const auto& line : app.log()) {
      if (line.text.rfind("[SDK]--", 0) == 0) lines.push_back(line.text);
    }
    return lines;
  }
  bool LoggedErrors() const {
    for (const auto& line : app.log()) {
      if (line.type == Engine::LogType::Error || line.type == Engine::LogType::Exception) return true;
    }
    return false;
  }

  Vorn::Exclude::GameHelperSdk& Sdk() {
    return *Engine::GameObject::Find("GameHelper")->GetComponent<Vorn::Exclude::GameHelperSdk>();
  }

  TestApp app;
};

}  // namespace VornTest
