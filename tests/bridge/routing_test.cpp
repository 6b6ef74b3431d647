// The bridge half of GameHelper on the desktop Android side: the Lua-facing functions,
// the inbound routing to the launch unit, the simulated account SDK and LoginParamRep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeApp.h"
#include "engine/Messages.h"
#include "engine/SystemInfo.h"
#include "lua/LuaUnit.h"
#include "media/LanguageManager.h"

namespace {

using Vorn::Exclude::GameHelperSdk;
using VornTest::BridgeApp;

// Receivers that keep what they get in the globals `got` (in the unit) and `gotGlobal`.
const char* const kReceivers = R"(
  got = {}
  function GameHelper.LuaReceiveSdkLoginCall(json) got[#got + 1] = 'login ' .. json end
  function GameHelper.LuaReceiveSdkSwitchAccountCall(json) got[#got + 1] = 'switch ' .. json end
  function GameHelper.LuaReceiveSdkLogoutCall(json) got[#got + 1] = 'logout ' .. json end
  function GameHelper.LuaReceiveSdkAnyMessageCall(json) got[#got + 1] = 'any ' .. json end
)";

// Reads the Lua table `got` back as strings in the order the receivers appended them, so comparing
// the whole vector checks order, count and text at once.
std::vector<std::string> Got(BridgeApp& app) { return app.Eval<std::vector<std::string>>("got"); }

TEST(BindWithSdk, RegistersTheNineteenFunctionsInTheLaunchUnit) {
  BridgeApp app;
  app.Launch();
  for (const char* name :
       {"readAssetFile", "readAssetFileByByte", "InitPlatfrom", "sdkMessage", "requestSdkLogin", "sdkLogin",
        "getLoginJson", "requestSdkSwitchAccount", "sdkSwitchAccount", "requestSdkLogout", "sdkLogout",
        "requestSdkExit", "sdkExit", "excFunction", "receiveSdkAnyMessageCall", "receiveSdkLoginCall",
        "receiveSdkSwitchAccountCall", "receiveSdkLogoutCall", "receiveSdkExitCall"}) {
    // rawget skips metatables, so the function must be stored in the GameHelper table itself; one
    // reached through an __index fallback would not count.
    EXPECT_EQ(app.Eval<std::string>(std::string("type(rawget(GameHelper, '") + name + "'))"), "function") << name;
  }
  // The registered key is spelled InitPlatfrom, and scripts have to use that spelling.
  EXPECT_EQ(app.Eval<std::string>("type(rawget(GameHelper, 'initPlatform'))"), "nil");
  // The package id is readable from the Lua table and from the C++ manager, and both have to give
  // the same number.
  EXPECT_EQ(app.Eval<int>("GameHelper.PackageId"), 56);
  EXPECT_EQ(Vorn::SDKManager::Inst()->PackageId, 56);
}

TEST(BindWithSdk, FileReadersAnswerFromThePackage) {
  BridgeApp app;
  // The explicit length of 3 keeps the zero byte in the middle. Built from a plain literal, the
  // string would stop after "x" and the test could not show that the readers are binary-safe.
  VornTest::TestApp::Write(app.app.streamingAssets() / "data" / "a.bin", std::string("x\0y", 3));
  app.Launch();
  EXPECT_EQ(app.Eval<std::string>("GameHelper.readAssetFile('data/a.bin')"), std::string("x\0y", 3));
  EXPECT_EQ(app.Eval<std::string>("GameHelper.readAssetFileByByte('data/a.bin')"), std::string("x\0y", 3));
  EXPECT_EQ(app.Eval<std::string>("GameHelper.readAssetFile('data/none')"), "");
  // Bytes tell a missing file (nil) from an empty one ("").
  VornTest::TestApp::Write(app.app.streamingAssets() / "data" / "empty.bin", "");
  // The comparison with nil runs inside Lua, so only a boolean has to be converted to C++.
  EXPECT_TRUE(app.Eval<bool>("GameHelper.readAssetFileByByte('data/none') == nil"));
  EXPECT_EQ(app.Eval<std::string>("GameHelper.readAssetFileByByte('data/empty.bin')"), "");
  EXPECT_EQ(app.Eval<std::string>("GameHelper.getLoginJson('{\"a\":1}')"), "");
  EXPECT_EQ(app.Eval<std::string>("GameHelper.excFunction('anything')"), "");
  EXPECT_EQ(app.Sdk().GetSdkLoginJson("x"), "");
}

TEST(DesktopAccount, LogsInSwitchesLogsOutAndExitsThroughEngineMessages) {
  BridgeApp app;
  app.Launch();
  app.Run(kReceivers);
  // kReceivers puts no exit receiver in the unit, so the exit reply below can arrive only through
  // the fallback to the globals.
  app.Run("function LuaReceiveSdkExitCall(json) got[#got + 1] = 'exit ' .. json end");  // a global receiver

  // requestSdkLogin returns the current account state at once and does not log in: loggedIn is
  // false here and true after sdkLogin has been answered further down.
  EXPECT_EQ(app.Eval<std::string>("GameHelper.requestSdkLogin('')"), R"({"code":0,"loggedIn":false})");
  app.Run("GameHelper.InitPlatfrom('{}') GameHelper.sdkLogin('{}')");
  EXPECT_TRUE(Got(app).empty()) << "replies arrive as engine messages, in the next frame";
  app.Frames();
  // Replies keep the order of the calls. The init reply has no receiver of its own: it comes
  // through the any-message receiver and is told apart by its "event" member.
  EXPECT_EQ(Got(app), (std::vector<std::string>{
                          R"(any {"event":"init","code":0})",
                          R"(login {"code":0,"loggedIn":true,"uid":"10001","userName":"developer1","token":"dev-token-1"})"}));
  EXPECT_EQ(app.Eval<std::string>("GameHelper.requestSdkLogin('')"),
            R"({"code":0,"loggedIn":true,"uid":"10001","userName":"developer1","token":"dev-token-1"})");

  // All these requests are answered in the same frame run, in call order. The switch moves from
  // account 10001 to 10002, the first logout ends that session, and the second finds nobody logged
  // in and so answers code 1.
  app.Run("got = {} GameHelper.sdkSwitchAccount('{}') GameHelper.sdkLogout('{}') GameHelper.sdkLogout('{}')");
  app.Run("GameHelper.sdkExit('{}')");
  app.Frames();
  EXPECT_EQ(Got(app), (std::vector<std::string>{
                          R"(switch {"code":0,"loggedIn":true,"uid":"10002","userName":"developer2","token":"dev-token-2"})",
                          R"(logout {"code":0})", R"(logout {"code":1,"msg":"not logged in"})", R"(exit {"code":0})"}));
  // Unlike the requests above, sdkMessage hands its answer back as the return value, so no frame
  // has to run.
  EXPECT_EQ(app.Eval<std::string>("GameHelper.sdkMessage('{}')"), R"({"code":0})");
  EXPECT_FALSE(app.LoggedErrors());
}

TEST(DesktopAccount, ALoginFailureComesFromTheDefinitions) {
  BridgeApp app;
  app.Launch();
  app.Run(kReceivers);
  BridgeApp::Define("sDesktopLoginError", "账号被封禁");
  app.Run("GameHelper.sdkLogin('{}')");
  app.Frames();
  EXPECT_EQ(Got(app), (std::vector<std::string>{R"(login {"code":1,"msg":"账号被封禁"})"}));
}

TEST(InboundRouting, PrefersTheUnitThenTheGlobalsAndDropsAMissingReceiverSilently) {
  BridgeApp app;
  app.Launch();
  // The receivers cover the three cases: login exists only as a global, logout exists in both
  // places so the unit's must win, and exit, switch and any-message exist in neither.
  app.Run(R"(
    got = {}
    function LuaReceiveSdkLoginCall(json) got[#got + 1] = 'global ' .. json end
    function LuaReceiveSdkLogoutCall(json) got[#got + 1] = 'global ' .. json end
    function GameHelper.LuaReceiveSdkLogoutCall(json) got[#got + 1] = 'unit ' .. json end
  )");
  // From the Android side: engine messages to "GameHelper"; from scripts: the same path.
  Engine::SendMessage("GameHelper", "receiveSdkLoginCall", "{\"a\":\"\xE7\x99\xBB\"}");
  // The payload is passed on without being parsed or trimmed. Its two leading spaces follow the
  // one in 'unit ', which gives the three spaces in the expected text.
  Engine::SendMessage("GameHelper", "receiveSdkLogoutCall", "  raw text, not JSON ");
  Engine::SendMessage("GameHelper", "receiveSdkExitCall", "{}");
  Engine::SendMessage("GameHelper", "receiveSdkSwitchAccountCall", "{}");
  app.Frames();
  // Called from a script, the receive functions deliver within the call, so `got` can be read
  // without running another frame.
  app.Run("GameHelper.receiveSdkAnyMessageCall('nobody listens') GameHelper.receiveSdkLoginCall('from lua')");
  EXPECT_EQ(Got(app), (std::vector<std::string>{"global {\"a\":\"\xE7\x99\xBB\"}", "unit   raw text, not JSON ",
                                                "global from lua"}));
  EXPECT_FALSE(app.LoggedErrors());
  // A missing receiver must not leave even a warning. The loop reads the whole log, so a warning
  // from the launch would fail the test too.
  for (const auto& line : app.app.log()) EXPECT_NE(line.type, Engine::LogType::Warning) << line.text;
}

TEST(InboundRouting, AReportBeforeTheLaunchUnitIsLoggedAndNotDelivered) {
  VornTest::TestApp app;
  app.Start();
  // Engine messages are addressed by object name, so an object called "GameHelper" carrying the
  // component is built by hand. Only the launch unit is absent, because a plain TestApp is started
  // and Launch is not called.
  Engine::GameObject* object = Engine::GameObject::Create("GameHelper");
  object->AddComponent<GameHelperSdk>();
  Engine::SendMessage("GameHelper", "receiveSdkLoginCall", "{}");
  app.player().RunFrames(1);
  // Having no unit counts as an error, whereas a unit without a receiver, as in the test before,
  // is passed over in silence.
  EXPECT_TRUE(app.LoggedContaining("\"LuaReceiveSdkLoginCall\" not delivered", Engine::LogType::Error));
}

TEST(InboundRouting, AnErrorInTheReceiverReachesTheLogNotTheSender) {
  BridgeApp app;
  app.Launch();
  app.Run("function LuaReceiveSdkExitCall(json) error('receiver failed on ' .. json) end");
  // The message is handled in a later frame, so the receiver's error cannot travel back to this
  // call and ends up in the log as an exception entry.
  Engine::SendMessage("GameHelper", "receiveSdkExitCall", "{}");
  app.Frames();
  EXPECT_TRUE(app.app.LoggedContaining("receiver failed on {}", Engine::LogType::Exception));
  // A script that calls the receiver itself sees the error.
  EXPECT_THROW(app.Run("GameHelper.receiveSdkExitCall('x')"), std::exception);
}

TEST(BindWithSdk, FunctionsOfADestroyedGameHelperRaiseLuaErrors) {
  BridgeApp app;
  app.Launch();
  // The Lua functions outlive the component. After the frame has completed the destruction, each
  // call has to notice that its target is gone instead of using it.
  Engine::Destroy(&app.Sdk());
  app.Frames();
  try {
    app.Run("GameHelper.sdkMessage('x')");
    // By default FAIL returns from the test without throwing, so the catch below does not swallow
    // it.
    FAIL() << "expected a Lua error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("GameHelper.sdkMessage: the GameHelper component has been destroyed"),
              std::string::npos)
        << e.what();
  }
}

TEST(BindWithSdk, ASecondBindReplacesTheFunctionsAndKeepsOneBridgeHalf) {
  BridgeApp app;
  app.Launch();
  auto* helper = Engine::GameObject::Find("GameHelper")->GetComponent<Vorn::Exclude::GameHelper>();
  GameHelperSdk& again = GameHelperSdk::bindWithSdk(*helper);
  // Binding again finds the component already on the object and returns it; a second one would
  // show up in the count below.
  EXPECT_EQ(&again, &app.Sdk());
  EXPECT_EQ(Engine::GameObject::Find("GameHelper")->GetComponents<GameHelperSdk>().size(), 1u);
  EXPECT_EQ(app.Eval<std::string>("GameHelper.sdkMessage('{}')"), R"({"code":0})");
}

// One row of the table at the end. `expected` is compared as exact text, so the order of the
// members matters as well as their values. `name` becomes part of the test name and must be unique
// and alphanumeric.
struct LoginParamCase {
  const char* name;
  const char* language;
  const char* deviceId;
  const char* input;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoginParamCase. Failures then show the case name instead of raw bytes.
void PrintTo(const LoginParamCase& c, std::ostream* os) { *os << c.name; }

class LoginParamRep : public ::testing::TestWithParam<LoginParamCase> {};

TEST_P(LoginParamRep, FillsTheLoginParametersInOrder) {
  const LoginParamCase& c = GetParam();
  VornTest::TestApp app;
  app.Start();
  // Starts from the detected values and changes the device id alone, so the other system
  // information stays realistic.
  Engine::SystemInfoValues values = Engine::SystemInfo::Detect();
  values.deviceUniqueIdentifier = c.deviceId;
  Engine::SystemInfo::Override(values);
  Vorn::LanguageManager::Inst()->SetLanguage(c.language);
  // ordered_json keeps members in insertion order, while plain nlohmann::json would sort them by
  // key and break the expected texts. A mismatch does not leave the test, so the override is still
  // reset below.
  EXPECT_EQ(GameHelperSdk::LoginParamRep(nlohmann::ordered_json::parse(c.input)), c.expected);
  Engine::SystemInfo::ResetOverride();
}

// "ch" gives 1, "tc" gives 2, and both "en" and "CH" give 3, so codes are matched by exact case.
// In ReplacesInPlace, cv, uid and lang keep their places, then the absent cId and devId are
// appended in that order.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginParamRep,
    ::testing::Values(
        LoginParamCase{"Chinese", "ch", "dev-1", "{}", R"({"cId":"","lang":1,"devId":"dev-1","cv":"1.0"})"},
        LoginParamCase{"Traditional", "tc", "dev-1", "{}", R"({"cId":"","lang":2,"devId":"dev-1","cv":"1.0"})"},
        LoginParamCase{"English", "en", "dev-1", "{}", R"({"cId":"","lang":3,"devId":"dev-1","cv":"1.0"})"},
        LoginParamCase{"CaseSensitive", "CH", "dev-1", "{}", R"({"cId":"","lang":3,"devId":"dev-1","cv":"1.0"})"},
        LoginParamCase{"NoDeviceId", "ch", "", "{}", R"({"cId":"","lang":1,"devId":"123","cv":"1.0"})"},
        // Members already there are replaced where they stand; the others keep their places.
        LoginParamCase{"ReplacesInPlace", "ch", "d", R"({"cv":"0.1","uid":"u","lang":"x"})",
                       R"({"cv":"1.0","uid":"u","lang":1,"cId":"","devId":"d"})"}),
    [](const ::testing::TestParamInfo<LoginParamCase>& tested) { return std::string(tested.param.name); });

}  // namespace
