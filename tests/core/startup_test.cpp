/*
 * Runs the whole start-up, from a scene on disk to the game's Lua main module, inside a test app.
 * LaunchFixture writes the scene and main.lua, installs the Lua surface and starts the app; Launch
 * then loads the scene and runs a few frames, in which an entry component, Game or Main, brings up
 * the GameHelper object and the launch unit. Results are read from the log, the scene objects and
 * Lua globals. Steps that belong to other managers go through the hooks returned by Startup, which
 * a test must set before Launch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestApp.h"
#include "core/AppMgr.h"
#include "core/CoreComponents.h"
#include "core/Game.h"
#include "core/GameHelper.h"
#include "core/StartupHooks.h"
#include "core/ToolBar.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "lua/LuaMgr.h"
#include "lua/EngineHandles.h"
#include "lua/LuaUnit.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace {

using Vorn::AppMgr;
using Vorn::LuaMgr;
using Vorn::Exclude::GameHelper;
using VornTest::TestApp;

// The counter is a Lua global, so it survives between runs and shows whether the module body ran
// again. The print needs the CS tables, so it also fails if the surface was not installed.
const char* const kMain = R"(
  mainRuns = (mainRuns or 0) + 1
  print('demo main: ' .. CS.Vorn.AppMgr.Platform .. ' model ' .. CS.Vorn.AppMgr.WorkingModel)
)";

// The entry component is pasted in as raw JSON. Helper starts inactive, so its GameHelper does not
// start by itself; the entry component reaches it through its obj field.
std::string SceneWith(const std::string& entryComponent) {
  return R"({ "objects": [
    { "name": "Launcher", "components": [ )" + entryComponent + R"( ] },
    { "name": "Helper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] }
  ] })";
}

// An app folder with the scene, the package's main.lua enciphered, the surface installed.
struct LaunchFixture {
  // The app member is built before this body runs, so its paths can be used here. Both files and
  // the installer are in place before Start, and loading the scene is left to Launch so that a
  // test can set hooks first.
  explicit LaunchFixture(const std::string& entryComponent, const char* main = kMain) {
    TestApp::Write(app.scene(), SceneWith(entryComponent));
    TestApp::WriteScript(app.streamingAssets() / "Lua" / "main.lua", main);
    Vorn::RegisterCoreComponents();
    LuaMgr::SetEnvironmentInstaller([](lua_State* L) {
      Vorn::Surface::RegisterEngine(L);
      Vorn::Surface::RegisterCore(L);
    });
    app.Start();
  }
  // The installer is static and would otherwise carry over into later tests. This body runs before
  // the app member is destroyed.
  ~LaunchFixture() { LuaMgr::SetEnvironmentInstaller(nullptr); }

  bool Launch() {
    if (!Engine::Scene::LoadFirstScene()) return false;
    app.player().RunFrames(3);
    return true;
  }
  // Evaluates one Lua expression and converts its single result. The value is copied out while it
  // is still on the stack; the guard restores the stack height only afterwards.
  template <class T>
  T Eval(const std::string& expression) {
    lua_State* L = LuaMgr::Inst().luaEnv();
    LuaBind::detail::StackGuard guard(L);
    LuaBind::RunChunk(L, "return " + expression, "=test", 0, 1);
    return LuaBind::Get<T>(L, -1);
  }

  TestApp app;
};

const char* const kGame = R"({ "type": "Exclude.Game", "fields": { "obj": { "object": "Helper" } } })";

TEST(LaunchScript, IsTheFixedBannerAndLaunchText) {
  // The comparison covers the CR LF line ends and the indentation too, so reformatting the script
  // text breaks this test. The platform string appears only in the third print line.
  const std::string expected =
      "\r\n"
      "            print('---- Win/Mac ---- Android ---- IOS/mac ----')\r\n"
      "            print('----        \xE2\x95\xB3        ----       \xE2\x88\x9A       ----       \xE2\x95\xB3        ----')\r\n"
      "            print('[        _ANDROID        ]')\r\n"
      "\r\n"
      "            function Launch()\r\n"
      "                require 'main'\r\n"
      "            end\r\n"
      "            ";
  EXPECT_EQ(GameHelper::LaunchScript("_ANDROID"), expected);
}

TEST(StartUp, GameLaunchesMainOnTheVirtualClock) {
  LaunchFixture f(kGame);
  ASSERT_TRUE(f.Launch());

  // The banner, then the game's main module.
  EXPECT_TRUE(f.app.Logged("---- Win/Mac ---- Android ---- IOS/mac ----"));
  EXPECT_TRUE(f.app.Logged("[        _ANDROID        ]"));
  EXPECT_TRUE(f.app.Logged("demo main: _ANDROID model 1"));
  EXPECT_EQ(AppMgr::WorkingModel(), 1);

  // The scene has no object of this name; GameHelper gives it to its own object while starting.
  Engine::GameObject* helperObject = Engine::GameObject::Find("GameHelper");
  ASSERT_NE(helperObject, nullptr);
  auto* helper = helperObject->GetComponent<GameHelper>();
  ASSERT_NE(helper, nullptr);
  EXPECT_TRUE(helperObject->dontDestroyOnLoad());
  EXPECT_EQ(helper->packageId(), 56);
  EXPECT_NE(helper->bridge(), nullptr);
  EXPECT_EQ(Engine::Application::targetFrameRate(), 60);
  EXPECT_FALSE(Engine::Application::multiTouchEnabled());
  ASSERT_NE(Engine::GameObject::Find("ToolBar"), nullptr);
  EXPECT_FALSE(Engine::GameObject::Find("ToolBar")->dontDestroyOnLoad());

  // The launch unit: the global "GameHelper" with PackageId, this and Launch.
  Vorn::Exclude::LuaUnit* unit = LuaMgr::Inst().Unit();
  ASSERT_NE(unit, nullptr);
  std::int32_t packageId = 0;
  // Read through the unit, the value must match the 56 held by the C++ component.
  unit->GetLuaVariable("PackageId", packageId);
  EXPECT_EQ(packageId, 56);
  // rawget skips metatables, so Launch has to be stored in the unit's own table and not merely be
  // reachable from the globals.
  EXPECT_EQ(f.Eval<std::string>("type(rawget(GameHelper, 'Launch'))"), "function");
  EXPECT_EQ(f.Eval<std::string>("GameHelper.this.gameObject.name"), "GameHelper");
  EXPECT_EQ(f.Eval<int>("mainRuns"), 1);

  // Each call the start-up cannot make yet is one log line.
  for (const char* skipped : {"language manager", "statistics manager", "statistics pause timing",
                              "log tools (EnableLog)", "log tools (StartLog)", "native bridge functions (bindWithSdk)",
                              "channel SDK manager (PackageId)", "channel SDK listener"}) {
    EXPECT_TRUE(f.app.Logged("start-up: " + std::string(skipped) + " not built yet, skipped")) << skipped;
  }
}

TEST(StartUp, HooksRunInStartUpOrder) {
  LaunchFixture f(kGame);
  std::vector<std::string> calls;
  // The hooks are shared state, so setting them through this reference is enough. All eight calls
  // that otherwise log a skip line are covered, which is why no "not built yet" line may remain at
  // the end.
  Vorn::StartupHooks& hooks = Vorn::Startup();
  hooks.initLanguage = [&] { calls.push_back("language"); };
  hooks.initStatistics = [&] { calls.push_back("statistics"); };
  hooks.setAppForceTiming = [&](int timing) { calls.push_back("timing " + std::to_string(timing)); };
  hooks.enableLog = [&](bool init) { calls.push_back(init ? "enableLog true" : "enableLog false"); };
  hooks.startLog = [&] { calls.push_back("startLog"); };
  // A packageId of 0 means the id has not been set yet; it becomes 56 later, in time for
  // setSdkPackageId.
  hooks.bindWithSdk = [&](GameHelper& helper) {
    // The launch unit exists by now, and nativeInit has not run yet.
    calls.push_back(LuaMgr::Inst().Unit() && helper.packageId() == 0 ? "bind" : "bind too early or late");
  };
  hooks.setSdkPackageId = [&](int id) { calls.push_back("sdk id " + std::to_string(id)); };
  hooks.createSdkListener = [&] { calls.push_back("listener"); };
  ASSERT_TRUE(f.Launch());
  const std::vector<std::string> expected{"language", "statistics", "timing 1",  "enableLog false",
                                          "startLog", "bind",       "sdk id 56", "listener"};
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(f.app.LoggedContaining("not built yet", Engine::LogType::Log));
}

TEST(StartUp, MainTakesItsWorkingModelFromTheScene) {
  struct Case {
    const char* model;
    int expected;
  };
  // The model may be written as a name or as a number. The quotes are part of the case text
  // because it is inserted into the JSON unchanged.
  for (const Case& c : {Case{"\"Developer\"", 0}, Case{"0", 0}, Case{"\"Release\"", 1}, Case{"1", 1}}) {
    // Built inside the loop, so each model starts in a new app and the log checked below holds
    // only that run.
    LaunchFixture f(std::string(R"({ "type": "Exclude.Main", "fields": { "obj": { "object": "Helper" }, "model": )") +
                    c.model + " } }");
    ASSERT_TRUE(f.Launch());
    EXPECT_EQ(AppMgr::WorkingModel(), c.expected) << c.model;
    EXPECT_TRUE(f.app.Logged("demo main: _ANDROID model " + std::to_string(c.expected))) << c.model;
    // Main makes none of Game's manager calls.
    EXPECT_FALSE(f.app.Logged("start-up: language manager not built yet, skipped"));
  }
}

TEST(StartUp, WithoutObjNothingStarts) {
  LaunchFixture f(R"({ "type": "Exclude.Game" })");
  // Launch still succeeds, because it reports whether the scene loaded and not whether the game
  // started.
  ASSERT_TRUE(f.Launch());
  EXPECT_EQ(LuaMgr::Inst().Unit(), nullptr);
  EXPECT_EQ(Engine::GameObject::Find("GameHelper"), nullptr);
  EXPECT_FALSE(f.app.Logged("[        _ANDROID        ]"));
}

TEST(StartUp, AnErrorInMainReachesTheEngineLog) {
  LaunchFixture f(kGame, "error('main is broken')");
  ASSERT_TRUE(f.Launch());
  // The error is caught and logged as an exception, so it does not end the run.
  EXPECT_TRUE(f.app.LoggedContaining("main is broken", Engine::LogType::Exception));
  // The launch unit stays; a second start finds it and does not run the banner again.
  ASSERT_NE(LuaMgr::Inst().Unit(), nullptr);
}

TEST(StartUp, ASecondGameHelperLaunchesAgainWithoutTheBanner) {
  LaunchFixture f(kGame);
  ASSERT_TRUE(f.Launch());
  // Keep this pointer: after the start two objects are named GameHelper, so Find could return the
  // first one.
  Engine::GameObject* second = Engine::GameObject::Create("Second");
  auto* helper = second->AddComponent<GameHelper>();
  // The component starts while frames run, not inside AddComponent.
  f.app.player().RunFrames(2);

  int banners = 0;
  for (const auto& line : f.app.log()) banners += line.text == "[        _ANDROID        ]";
  // The banner belongs to the chunk that creates the unit. The second helper finds the unit in
  // place and only calls Launch.
  EXPECT_EQ(banners, 1);
  EXPECT_EQ(f.Eval<int>("mainRuns"), 1);  // require returns the module already loaded
  EXPECT_EQ(helper->packageId(), 56);
  // "this" is the newer component, on the object it renamed.
  EXPECT_EQ(second->name(), "GameHelper");
  const auto self = LuaMgr::Inst().Unit()->Table().Get<Engine::Ref<Engine::Component>>("this");
  EXPECT_EQ(self.Get(), helper);
}

TEST(StartUp, GameReportsPauseOnlyAfterItStarted) {
  LaunchFixture f(kGame);
  std::vector<bool> reports;
  Vorn::Startup().appForce = [&](bool bg) { reports.push_back(bg); };
  // Loads the scene without running a frame, so Game exists but has not started, and the first
  // pause and resume go unreported.
  ASSERT_TRUE(Engine::Scene::LoadFirstScene());
  f.app.player().SetPaused(true);
  f.app.player().SetPaused(false);
  EXPECT_TRUE(reports.empty());
  f.app.player().RunFrames(1);
  f.app.player().SetPaused(true);
  f.app.player().SetPaused(false);
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

}  // namespace
