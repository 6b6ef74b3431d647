/*
 * Brings up the script side of the app. Awake keeps the object across scenes, names it and sets
 * frame rate and touch input; Start creates the Lua unit from a generated script, runs the bridge
 * and SDK hooks, and ends in Launch. Launch needs the unit created earlier in Start.
 */
#include "core/GameHelper.h"

#include "core/AppMgr.h"
#include "core/Const.h"
#include "core/StartupHooks.h"
#include "core/ToolBar.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "lua/LuaMgr.h"
#include "lua/LuaUnit.h"

namespace Vorn::Exclude {
namespace {

constexpr int kPackageId = 56;

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string GameHelper::LaunchScript(std::string_view platform) {
  const std::string indent(12, ' ');
  std::string script = std::string() +
      "\r\n" +
      indent + "print('---- Win/Mac ---- Android ---- IOS/mac ----')\r\n" +
      indent + "print('----        {0}        ----       {1}       ----       {2}        ----')\r\n" +
      indent + "print('[        {3}        ]')\r\n" +
      "\r\n" +
      indent + "function Launch()\r\n" +
      std::string(16, ' ') + "require 'main'\r\n" +
      indent + "end\r\n" +
      indent;
  ReplaceAll(script, "{0}", "\xE2\x95\xB3");  // U+2573
  ReplaceAll(script, "{1}", "\xE2\x88\x9A");  // U+221A
  ReplaceAll(script, "{2}", "\xE2\x95\xB3");
  // Filled last, so text in `platform` that looks like an earlier placeholder stays as it is.
  ReplaceAll(script, "{3}", platform);
  return script;
}

void GameHelper::Awake() {
  Engine::DontDestroyOnLoad(gameObject());
  gameObject()->SetName(std::string(Const::SDKMasterFileName));
  bridge_ = std::make_unique<GameHelperBridge>();
  Engine::Application::SetTargetFrameRate(60);
  Engine::Application::SetMultiTouchEnabled(false);
  RunStartupHook(Startup().enableLog, "log tools (EnableLog)", false);
  ToolBar::RunToolBar();
}

void GameHelper::Start() {
  RunStartupHook(Startup().startLog, "log tools (StartLog)");
  // The script prints its banner and only defines Launch; 'main' is not required until Launch()
  // calls that function.
  LuaMgr::Inst().CreateLaunchUnit(std::string(Const::SDKMasterFileName), LaunchScript(AppMgr::Platform()));
  RunStartupHook(Startup().bindWithSdk, "native bridge functions (bindWithSdk)", *this);
  nativeInit();
  // nativeInit has just stored 56, so the sdkInit branch runs. It calls back before returning, so
  // Launch still happens within Start.
  if (packageId_ < 2) {
    Launch();
  } else {
    sdkInit([this] { Launch(); }, nullptr);
  }
}

void GameHelper::nativeInit() {
  packageId_ = kPackageId;
  LuaMgr::Inst().SetVariable("PackageId", std::int32_t{kPackageId});
  RunStartupHook(Startup().setSdkPackageId, "channel SDK manager (PackageId)", kPackageId);
  RunStartupHook(Startup().createSdkListener, "channel SDK listener");
}

void GameHelper::sdkInit(const std::function<void()>& successCall,
                         const std::function<void(const std::string&)>& /*failCall*/) {
  if (successCall) successCall();
}

void GameHelper::Launch() {
  LuaUnit* unit = LuaMgr::Inst().Unit();
  // Set before the call, so the script's Launch function and the 'main' it requires run with the
  // object already handed over.
  unit->SetLuaObject("this", this);
  unit->ExcLuaAction("Launch");
}

}  // namespace Vorn::Exclude
