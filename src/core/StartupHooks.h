#pragma once
// The start-up's calls into the managers of other areas. Each is a hook that the host
// wiring (Vorn::Host::Install) sets once those areas exist; an unset hook is skipped with
// one log line "start-up: <what> not built yet, skipped". Main thread only.
#include <functional>
#include <string_view>
#include <utility>

namespace Vorn::Exclude {
class GameHelper;
}

namespace Vorn {

struct StartupHooks {
  // Game, when it starts.
  std::function<void()> initLanguage;             // LanguageManager::Inst()->OnInit()
  std::function<void()> initStatistics;           // UserStatisticMgr::Inst()->OnInit()
  std::function<void(int)> setAppForceTiming;     // UserStatisticMgr::AppForceTiming = value
  // Game, on pause (true) and resume (false), once started.
  std::function<void(bool)> appForce;             // UserStatisticMgr::Inst()->AppForce(bg)
  // GameHelper, when it is created and when it starts.
  std::function<void(bool)> enableLog;            // LogTools::EnableLog(init)
  std::function<void()> startLog;                 // LogTools::StartLog()
  std::function<void(Exclude::GameHelper&)> bindWithSdk;  // the bridge functions of the launch unit
  std::function<void(int)> setSdkPackageId;       // SDKManager::Inst()->PackageId = value
  std::function<void()> createSdkListener;        // SDKManager::Inst()->CreateSDKListenerInstance()
};

StartupHooks& Startup();

// "start-up: <what> not built yet, skipped"
void LogSkippedStartupStep(std::string_view what);

// Runs `hook(args...)` when it is set; otherwise logs that `what` is skipped.
template <class Hook, class... Args>
void RunStartupHook(const Hook& hook, std::string_view what, Args&&... args) {
  if (hook) {
    hook(std::forward<Args>(args)...);
  } else {
    LogSkippedStartupStep(what);
  }
}

}  // namespace Vorn
