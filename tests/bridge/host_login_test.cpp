// The whole host as the player installs it: a game script logs in through the desktop
// Android side and through the channel SDK, and prints both login texts. One case only:
// the host is installed once per process.
#include <gtest/gtest.h>

#include "TestApp.h"
#include "engine/Scene.h"
#include "host/Host.h"

namespace {

const char* const kMain = R"(
  function GameHelper.LuaReceiveSdkLoginCall(json)
    print('android login: ' .. json)
    CS.Vorn.SDKManager.Inst:sdkLogin(function(user) print('channel login: ' .. user) end,
                                     function(message) print('channel login failed: ' .. message) end)
  end
  GameHelper.sdkLogin('{}')
)";

TEST(HostLogin, AScriptLogsInThroughBothPathsAndGetsTheLoginJson) {
  VornTest::TestApp app;
  VornTest::TestApp::Write(app.scene(), R"({ "objects": [
    { "name": "Launcher", "components": [ { "type": "Exclude.Main", "fields": { "obj": { "object": "Helper" } } } ] },
    { "name": "Helper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] }
  ] })");
  VornTest::TestApp::WriteScript(app.streamingAssets() / "Lua" / "main.lua", kMain);
  Engine::Player& player = app.Start();
  Vorn::Host::Install();
  ASSERT_TRUE(Engine::Scene::LoadFirstScene());
  EXPECT_TRUE(player.RunUntil(
      [&] { return app.LoggedContaining("channel login", Engine::LogType::Log); }, 10));
  EXPECT_TRUE(app.Logged(
      R"(android login: {"code":0,"loggedIn":true,"uid":"10001","userName":"developer1","token":"dev-token-1"})"));
  EXPECT_TRUE(app.Logged(R"(channel login: {"uid":"10001","userName":"developer","token":"dev-token"})"));
  EXPECT_TRUE(app.Logged("[SDK]--sdkLogin"));
  EXPECT_TRUE(app.Logged("[SDK]--SDKLogin Success"));
}

}  // namespace
