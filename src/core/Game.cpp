/*
 * Sets the working model as an entry component awakes and activates the scene's target object when
 * it starts; Game also runs the language and statistics hooks and passes pause changes on.
 */
#include "core/Game.h"

#include "core/StartupHooks.h"

namespace Exclude {

using Vorn::AppMgr;

void Game::Awake() {
  // The first use of AppMgr builds it (definitions, Lua environment) before this write.
  AppMgr::SetWorkingModel(AppMgr::LauncModel::Release);
}

void Game::Start() {
  const Vorn::StartupHooks& hooks = Vorn::Startup();
  Vorn::RunStartupHook(hooks.initLanguage, "language manager");
  Vorn::RunStartupHook(hooks.initStatistics, "statistics manager");
  Vorn::RunStartupHook(hooks.setAppForceTiming, "statistics pause timing", 1);
  _bUseAppPause = true;
  // Activated last, so the hooks above have already been run when the target becomes active.
  if (Engine::GameObject* target = obj.Get()) target->SetActive(true);
}

void Game::OnApplicationPause(bool paused) {
  if (!_bUseAppPause) return;
  Vorn::RunStartupHook(Vorn::Startup().appForce, "statistics pause report", paused);
}

void Main::Awake() { AppMgr::SetWorkingModel(model); }

void Main::Start() {
  if (Engine::GameObject* target = obj.Get()) target->SetActive(true);
}

}  // namespace Exclude
