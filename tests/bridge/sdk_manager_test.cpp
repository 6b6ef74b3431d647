// SDKManager and its listener on the development channel SDK, driven from scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeApp.h"
#include "bridge/DevChannelSdk.h"
#include "engine/Application.h"
#include "engine/Input.h"

namespace {

using Vorn::SDKManager;
using Vorn::Channel::DevChannelSdk;
using Vorn::Channel::RoleInfo;
using VornTest::BridgeApp;

// Casting to a reference throws std::bad_cast when another channel SDK is current, so a wrong
// setup ends the test here instead of yielding a null pointer.
DevChannelSdk& Dev() { return dynamic_cast<DevChannelSdk&>(Vorn::Channel::CurrentSdk()); }

// A launched app with `heard`, the list scripts append to, and `Sdk`, the manager.
struct LaunchedSdk {
  // The launch comes first because the script line needs the running Lua environment. Both names
  // are globals, so later Run calls and their callbacks share them.
  LaunchedSdk() {
    app.Launch();
    app.Run("heard = {} Sdk = CS.Vorn.SDKManager.Inst");
  }
  std::vector<std::string> Heard() { return app.Eval<std::vector<std::string>>("heard"); }
  BridgeApp app;
};

TEST(SDKManagerSurface, IsTheOneManagerWithItsPackageIdAndHostObject) {
  LaunchedSdk t;
  EXPECT_EQ(t.app.Eval<int>("Sdk.PackageId"), 56);
  // Calling the type like a constructor from Lua must return the existing manager and not build a
  // second one.
  EXPECT_TRUE(t.app.Eval<bool>("CS.Vorn.SDKManager() == Sdk"));
  EXPECT_EQ(t.app.Eval<std::string>("Sdk.rootTran.name"), "[Inst - SDKManager]");
  // Writing from Lua and reading in C++ shows that the script holds the manager itself and not a
  // copy.
  t.app.Run("Sdk.PackageId = 7");
  EXPECT_EQ(SDKManager::Inst()->PackageId, 7);
  EXPECT_NE(SDKManager::Inst()->listener(), nullptr);
  EXPECT_EQ(Engine::GameObject::Find("[Inst - SDKManager]")->GetComponents<SDKEventHandle>().size(), 1u);
  // Creating the listener again reuses it.
  t.app.Run("Sdk:CreateSDKListenerInstance()");
  EXPECT_EQ(Engine::GameObject::Find("[Inst - SDKManager]")->GetComponents<SDKEventHandle>().size(), 1u);
}

TEST(SDKManagerRequests, InitAndLoginReportSuccessAndFailureFromTheDefinitions) {
  LaunchedSdk t;
  t.app.Run(R"(
    Sdk:sdkInit(function() heard[#heard + 1] = 'init ok' end, function(m) heard[#heard + 1] = 'init failed ' .. m end)
    Sdk:sdkLogin(function(j) heard[#heard + 1] = j end, function(m) heard[#heard + 1] = 'login failed ' .. m end)
  )");
  // The channel answers during the frames, so no callback has run before this point.
  t.app.Frames();
  EXPECT_EQ(t.Heard(), (std::vector<std::string>{"init ok", R"({"uid":"10001","userName":"developer","token":"dev-token"})"}));

  // The definitions change in the running app, and the next requests already fail, so the channel
  // reads them per request and not once at launch.
  BridgeApp::Define("sDevSdkInitError", "network down");
  BridgeApp::Define("sDevSdkLoginError", "密码错误");
  // A nil success callback is accepted; only the failure path is taken in this round.
  t.app.Run(R"(
    heard = {}
    Sdk:sdkInit(nil, function(m) heard[#heard + 1] = 'init failed ' .. m end)
    Sdk:sdkLogin(nil, function(m) heard[#heard + 1] = 'login failed ' .. m end)
  )");
  t.app.Frames();
  EXPECT_EQ(t.Heard(), (std::vector<std::string>{"init failed network down", "login failed 密码错误"}));
  // In each round both request lines come before both answer lines, because the answers wait for a
  // frame. The failure lines do not carry the error text, which goes to the callback alone.
  EXPECT_EQ(t.app.SdkLines(),
            (std::vector<std::string>{"[SDK]--sdkInit", "[SDK]--sdkLogin", "[SDK]--SDKInit Success",
                                      "[SDK]--SDKLogin Success", "[SDK]--sdkInit", "[SDK]--sdkLogin",
                                      "[SDK]--SDKInit Failed", "[SDK]--SDKLogin Failed"}));
}

TEST(SDKManagerRequests, LoginJsonKeepsItsMembersAndNulls) {
  LaunchedSdk t;
  // The quote inside the uid must come out escaped, as u\"1, while the Chinese user name stays
  // plain UTF-8.
  BridgeApp::Define("sDevSdkUid", "u\"1");
  BridgeApp::Define("sDevSdkUserName", "玩家");
  t.app.Run("Sdk:sdkLogin(function(j) heard[#heard + 1] = j end, nil)");
  t.app.Frames();
  // A switch is reported through the callback given to setLogoutCallback, which this test does not
  // set, so `heard` still holds one entry.
  Dev().SwitchAccountInChannel({"9", std::nullopt, "t"});  // not a login: nothing for the login slot
  t.app.Frames();
  EXPECT_EQ(t.Heard(), (std::vector<std::string>{R"({"uid":"u\"1","userName":"玩家","token":"dev-token"})"}));
}

TEST(SDKManagerRequests, ASecondLoginReplacesTheFirstPairOfCallbacks) {
  LaunchedSdk t;
  // Both requests are made before any frame runs, so the second pair is already in the slot when
  // the first answer arrives.
  t.app.Run(R"(
    Sdk:sdkLogin(function(j) heard[#heard + 1] = 'first' end, function(m) heard[#heard + 1] = 'first failed' end)
    Sdk:sdkLogin(function(j) heard[#heard + 1] = 'second' end, function(m) heard[#heard + 1] = 'second failed' end)
  )");
  t.app.Frames();
  // One answer per request, and both reach the second pair; a slot is not cleared either.
  EXPECT_EQ(t.Heard(), (std::vector<std::string>{"second", "second"}));
}

TEST(SDKManagerRequests, SetLogoutCallbackTurnsAnAccountSwitchIntoALogout) {
  LaunchedSdk t;
  // select('#', ...) counts the arguments, nil ones included, so 'f 0' shows that the callback
  // gets nothing although the switch carries a new account.
  t.app.Run("Sdk:setLogoutCallback(function(...) heard[#heard + 1] = 'f ' .. select('#', ...) end)");
  // The channel starts this switch on its own; no script asked for it.
  Dev().SwitchAccountInChannel({"2", "other", "t2"});
  t.app.Frames();
  EXPECT_EQ(t.Heard(), (std::vector<std::string>{"f 0"}));
  // The log keeps the channel's view of the event, a successful account switch, even though the
  // script was told of a logout.
  EXPECT_EQ(t.app.SdkLines(),
            (std::vector<std::string>{"[SDK]--setLogoutCallback", "[SDK]--SDKSwitchAccount Success"}));

  // The callback given here serves the requested logout: 'g' is heard and f is not.
  t.app.Run("Sdk:sdkLogout(function() heard[#heard + 1] = 'g' end)");
  t.app.Frames();
  // A later switch calls f again, so sdkLogout must not overwrite what setLogoutCallback stored.
  // The sequence is f for the first switch, g for the logout, f for the second switch.
  Dev().SwitchAccountInChannel({"3", "third", "t3"});
  t.app.Frames();
  EXPECT_EQ(t.Heard(), (std::vector<std::string>{"f 0", "g", "f 0"}));
  EXPECT_EQ(t.app.SdkLines().back(), "[SDK]--SDKSwitchAccount Success");
}

TEST(SDKManagerRequests, SdkExitNeitherCallsNorKeepsItsCallback) {
  LaunchedSdk t;
  t.app.Run("Sdk:sdkExit(function() heard[#heard + 1] = 'exit' end)");
  // Three frames is the same wait the Escape tests use, and there it is long enough for a
  // confirmed dialog to end the game. A delayed reaction would show up here too.
  t.app.Frames(3);
  EXPECT_TRUE(t.Heard().empty());
  EXPECT_EQ(Dev().exitDialogsShown(), 0);
  EXPECT_FALSE(Engine::Application::quitRequested());
}

TEST(SDKManagerRequests, QueriesComeFromTheChannel) {
  LaunchedSdk t;
  EXPECT_EQ(t.app.Eval<std::string>("Sdk:getChannelCode()"), "dev");
  EXPECT_EQ(t.app.Eval<int>("Sdk:getChannelId()"), 0);
  // The definitions are set after the first queries and change the next answers, so the values are
  // looked up on each call and not cached.
  BridgeApp::Define("sDevSdkChannelCode", "store");
  Vorn::AppMgr::Inst().SetAppIntDefinition("iDevSdkChannelId", 12, true);
  // The key passed to getConfigValue is appended to "sDevSdkConfig.", so 'appId' reads this
  // definition.
  BridgeApp::Define("sDevSdkConfig.appId", "A-1");
  EXPECT_EQ(t.app.Eval<std::string>("Sdk:getChannelCode()"), "store");
  EXPECT_EQ(t.app.Eval<int>("Sdk:getChannelId()"), 12);
  EXPECT_EQ(t.app.Eval<std::string>("Sdk:getConfigValue('appId')"), "A-1");
  EXPECT_EQ(t.app.Eval<std::string>("Sdk:getConfigValue('other')"), "");
  // Queries leave no "[SDK]--" line, unlike the requests.
  EXPECT_TRUE(t.app.SdkLines().empty());
}

TEST(SDKManagerRequests, CallbackRequestsNeedTheListener) {
  // A plain TestApp is started without the launch, which leaves the manager without its listener.
  VornTest::TestApp app;
  app.Start();
  SDKManager* sdk = SDKManager::Inst();
  // The callbacks are null on purpose: the error is about the absent listener, whatever is passed.
  EXPECT_THROW(sdk->sdkInit(nullptr, nullptr), std::logic_error);
  EXPECT_THROW(sdk->sdkLogin(nullptr, nullptr), std::logic_error);
  EXPECT_THROW(sdk->sdkLogout(nullptr), std::logic_error);
  EXPECT_THROW(sdk->setLogoutCallback(nullptr), std::logic_error);
  // The check comes before the request is logged, so a refused call leaves no line.
  EXPECT_FALSE(app.LoggedContaining("[SDK]--", Engine::LogType::Log));
}

// Builds the expected role from pairs of a member pointer and a text. Members not listed keep
// their default, so comparing whole roles also catches a field that was filled by mistake.
RoleInfo Role(std::initializer_list<std::pair<std::string RoleInfo::*, const char*>> fields) {
  RoleInfo role;
  for (const auto& [field, value] : fields) role.*field = value;
  return role;
}

TEST(RoleReports, ReadTheSeventeenFieldsAndLogTheArgument) {
  LaunchedSdk t;
  // Mixes strings, integers and a fraction, and adds one member, "extra", that RoleInfo does not
  // have.
  const std::string full = R"({"serverName":"S1","serverID":3,"gameRoleName":"勇者","gameRoleID":"r9",)"
                           R"("gameRoleBalance":12.5,"vipLevel":2,"gameRoleLevel":"30","partyName":"P",)"
                           R"("roleCreateTime":1700000000,"profession":"mage","gameRoleGender":"f",)"
                           R"("gameRolePower":99999,"partyId":"p1","professionId":4,"partyRoleId":"pr",)"
                           R"("partyRoleName":"leader","friendlist":"[]","extra":"ignored"})";
  SDKManager& sdk = *SDKManager::Inst();
  // Role reports are handed to the channel within the call, so they can be read below without
  // running a frame.
  sdk.createRole("{}");
  sdk.enterGame(full);
  sdk.updateRole(R"({"gameRoleLevel":31,"vipLevel":null,"friendlist":["a","b"]})");

  const auto& reports = Dev().roleReports();
  // A wrong count ends the test here, because the lines below index the first three entries.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].kind, "createRole");
  EXPECT_EQ(reports[0].role, RoleInfo{});
  EXPECT_EQ(reports[1].kind, "enterGame");
  // Every field is stored as text: the number 12.5 becomes "12.5" and 3 becomes "3", while the
  // string "30" loses its JSON quotes. "extra" is dropped.
  EXPECT_EQ(reports[1].role,
            Role({{&RoleInfo::serverName, "S1"}, {&RoleInfo::serverID, "3"}, {&RoleInfo::gameRoleName, "勇者"},
                  {&RoleInfo::gameRoleID, "r9"}, {&RoleInfo::gameRoleBalance, "12.5"}, {&RoleInfo::vipLevel, "2"},
                  {&RoleInfo::gameRoleLevel, "30"}, {&RoleInfo::partyName, "P"},
                  {&RoleInfo::roleCreateTime, "1700000000"}, {&RoleInfo::profession, "mage"},
                  {&RoleInfo::gameRoleGender, "f"}, {&RoleInfo::gameRolePower, "99999"}, {&RoleInfo::partyId, "p1"},
                  {&RoleInfo::professionId, "4"}, {&RoleInfo::partyRoleId, "pr"},
                  {&RoleInfo::partyRoleName, "leader"}, {&RoleInfo::friendlist, "[]"}}));
  // A null leaves the field as if it were absent, and an array is stored as its compact JSON text.
  EXPECT_EQ(reports[2].role, Role({{&RoleInfo::gameRoleLevel, "31"}, {&RoleInfo::friendlist, R"(["a","b"])"}}));
  // The log repeats the argument as it was passed, so "extra" is still in the enterGame line.
  // createRole puts two spaces before the argument and the other two put none; the comparison is
  // exact.
  EXPECT_EQ(t.app.SdkLines(),
            (std::vector<std::string>{"[SDK]--createRole  {}", "[SDK]--enterGame" + full,
                                      R"([SDK]--updateRole{"gameRoleLevel":31,"vipLevel":null,"friendlist":["a","b"]})"}));
}

TEST(RoleReports, TextThatIsNotAJsonObjectFailsBeforeTheSdkAndTheLog) {
  LaunchedSdk t;
  SDKManager& sdk = *SDKManager::Inst();
  // Covers text that breaks off or is malformed, valid JSON that is not an object (array, string,
  // number), and an object followed by more text.
  for (const char* bad : {"", "{", "{\"serverName\":}", "[1,2]", "\"text\"", "42", "{} trailing"}) {
    EXPECT_ANY_THROW(sdk.createRole(bad)) << bad;
    EXPECT_ANY_THROW(sdk.enterGame(bad)) << bad;
    EXPECT_ANY_THROW(sdk.updateRole(bad)) << bad;
  }
  // A script sees the JSON reader's message.
  EXPECT_EQ(t.app.Eval<std::string>("select(2, pcall(Sdk.createRole, Sdk, '{'))").find("parse error") !=
                std::string::npos,
            true);
  EXPECT_TRUE(Dev().roleReports().empty());
  EXPECT_TRUE(t.app.SdkLines().empty());
}

TEST(EscapeKey, WithoutAnExitDialogOnlyLogsTheKey) {
  LaunchedSdk t;
  Engine::Input::SimulateKeyPress(Engine::KeyCode::Escape);
  // The key is pressed once but three frames run, so the single expected line also shows that the
  // press is not handled again in each frame.
  t.app.Frames(3);
  EXPECT_EQ(t.app.SdkLines(), (std::vector<std::string>{"[SDK]--GetKeyDown Escape"}));
  EXPECT_EQ(Dev().exitDialogsShown(), 0);
  EXPECT_FALSE(Engine::Application::quitRequested());
}

TEST(EscapeKey, WithAnExitDialogAConfirmationEndsTheGame) {
  LaunchedSdk t;
  Vorn::AppMgr::Inst().SetAppBoolDefinition("bDevSdkExitDialog", true, true);
  int exits = 0;
  // Set on the listener directly, because Sdk:sdkExit leaves its callback uncalled.
  SDKManager::Inst()->listener()->SetExitCallback([&exits] { ++exits; });
  Engine::Input::SimulateKeyPress(Engine::KeyCode::Escape);
  t.app.Frames(3);
  // The key press opens the channel's dialog, the confirmation comes back as the SDKExit answer,
  // and that runs the callback, calls the channel's exitGame and requests the quit, each once.
  EXPECT_EQ(t.app.SdkLines(), (std::vector<std::string>{"[SDK]--GetKeyDown Escape", "[SDK]--SDKExit"}));
  EXPECT_EQ(Dev().exitDialogsShown(), 1);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(Dev().exitGameCalls(), 1);
  EXPECT_TRUE(Engine::Application::quitRequested());
}

TEST(EscapeKey, ADeclinedExitDialogLeavesTheGameRunning) {
  LaunchedSdk t;
  Vorn::AppMgr::Inst().SetAppBoolDefinition("bDevSdkExitDialog", true, true);
  // Both definitions are needed: the first makes the dialog appear, the second makes its answer a
  // refusal.
  Vorn::AppMgr::Inst().SetAppBoolDefinition("bDevSdkExitDeclined", true, true);
  Engine::Input::SimulateKeyPress(Engine::KeyCode::Escape);
  t.app.Frames(3);
  // The dialog was shown, so it is the refusal and not a missing dialog that keeps the game
  // running.
  EXPECT_EQ(Dev().exitDialogsShown(), 1);
  EXPECT_EQ(Dev().exitGameCalls(), 0);
  EXPECT_FALSE(Engine::Application::quitRequested());
}

TEST(SDKEventHandleLifetime, LogsWhenDestroyedAndTheSdkThenFindsNoListener) {
  LaunchedSdk t;
  Engine::Destroy(SDKManager::Inst()->listener());
  // The destruction is completed in the frame, and that is when the OnDestroy line is written.
  t.app.Frames();
  EXPECT_EQ(t.app.SdkLines(), (std::vector<std::string>{"[SDK]--SDKEventHandle OnDestroy"}));
  // The manager does not create a new listener by itself; the request fails and the error reaches
  // the script's caller.
  EXPECT_THROW(t.app.Run("Sdk:sdkLogin(nil, nil)"), std::exception);
  Dev().logout();  // an answer with no listener is dropped with a warning
  t.app.Frames();
  EXPECT_TRUE(t.app.app.LoggedContaining("no listener for \"onLogoutSuccess\"", Engine::LogType::Warning));
}

}  // namespace
