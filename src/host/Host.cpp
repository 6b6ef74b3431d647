/*
 * Sets the host up once per process: component types, the Lua environment installer and the
 * start-up hooks come first, then the completion of an interrupted hot update. The hooks are
 * lambdas put into the shared Startup() object, through which later code reaches the language,
 * statistics, log and SDK classes. Warnings and failures from finishing the update are only
 * logged; they do not undo the installation.
 */
#include "host/Host.h"

#include <algorithm>

#include "bridge/GameHelperSdk.h"
#include "bridge/SDKManager.h"
#include "core/AppMgr.h"
#include "core/CoreComponents.h"
#include "core/StartupHooks.h"
#include "diag/LogTools.h"
#include "diag/UserStatisticMgr.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "hotupdate/files/Staging.h"
#include "lua/BehaviourComponents.h"
#include "lua/LuaMgr.h"
#include "lua/surface/Surface.h"
#include "media/LanguageManager.h"

namespace Vorn::Host {

namespace {

// Identical log file entries a minute, from the definitions; 0 (the default) is no limit.
int LogRepeatLimit() {
  const AppMgr& app = AppMgr::Inst();
  // A negative setting is raised to 0, so -5 means no limit, just as a missing key does.
  return app.ContainsDefinitionKey("iLogRepeatLimit") ? std::max(0, app.GetAppIntDefinition("iLogRepeatLimit")) : 0;
}

// Hooks that need a singleton look it up when they run, not here, so none has to exist yet; where
// the lookup gives null, the hook does nothing.
void WireStartup() {
  StartupHooks& hooks = Startup();
  hooks.initLanguage = [] {
    if (auto* language = LanguageManager::Inst()) language->OnInit();
  };
  hooks.initStatistics = [] {
    if (auto* statistics = UserStatisticMgr::Inst()) statistics->OnInit();
  };
  hooks.setAppForceTiming = [](int value) { UserStatisticMgr::AppForceTiming = value; };
  hooks.appForce = [](bool background) {
    if (auto* statistics = UserStatisticMgr::Inst()) statistics->AppForce(background);
  };
  hooks.enableLog = [](bool init) {
    LogTools::repeatLimit = LogRepeatLimit();
    LogTools::EnableLog(init);
  };
  hooks.startLog = [] {
    LogTools::repeatLimit = LogRepeatLimit();
    LogTools::StartLog();
  };
  hooks.bindWithSdk = [](Exclude::GameHelper& helper) { Exclude::GameHelperSdk::bindWithSdk(helper); };
  hooks.setSdkPackageId = [](int value) {
    if (auto* sdk = SDKManager::Inst()) sdk->PackageId = value;
  };
  hooks.createSdkListener = [] {
    if (auto* sdk = SDKManager::Inst()) sdk->CreateSDKListenerInstance();
  };
}

}  // namespace

void Install() {
  static bool installed = false;
  if (installed) return;
  // Set before the steps below, so a nested call from one of them returns at once.
  installed = true;
  RegisterCoreComponents();
  RegisterBehaviourComponents();
  LuaMgr::SetEnvironmentInstaller([](lua_State* L) { Surface::RegisterAll(L); });
  WireStartup();
  // A staged hot update that a crash cut short is finished before any script file is read.
  const auto journal = Exclude::FinishStagedMoves(Engine::Application::persistentDataPath() + "/");
  for (const auto& text : journal.warnings) Engine::Debug::LogWarning("HotUpdate: " + text);
  for (const auto& text : journal.failures) Engine::Debug::LogError("HotUpdate: " + text);
}

}  // namespace Vorn::Host
