// What scripts reach of the hot update: CS.Vorn.HotUpdateController, CS.Vorn.DownloadController
// and CS.Vorn.DownloadController.DownNode. The controller is handed out through its engine
// handle, so it reads as nil if its scene object is ever destroyed; download jobs are shared
// with the downloader's job table.
#include "hotupdate/DownloadController.h"
#include "hotupdate/HotUpdateController.h"
#include "lua/EngineHandles.h"
#include "lua/surface/Surface.h"
#include "luabind/Class.h"

namespace Vorn::Surface {
namespace {

using Controller = Engine::Ref<HotUpdateController>;

Controller Builder() { return HotUpdateController::Builder(); }

}  // namespace

void RegisterHotUpdate(lua_State* L) {
  // Calling the class table gives the one controller, as Builder does.
  LuaBind::Class<HotUpdateController>(L, "Vorn.HotUpdateController")
      .Constructor(&Builder)
      .Static("Builder", &Builder)
      .Method("StartHotCheck", &HotUpdateController::StartHotCheck)
      .Method("Close", &HotUpdateController::Close)
      .Method("StartCheckForceUpdate", &HotUpdateController::StartCheckForceUpdate, {"finishCall"})
      .Method("StartCheckInOut", &HotUpdateController::StartCheckInOut, {"endCall"})
      .Field("checkCall", &HotUpdateController::checkCall)
      .Field("endCall", &HotUpdateController::endCall);

  LuaBind::Class<DownloadController>(L, "Vorn.DownloadController")
      .Static("Builder", &DownloadController::Builder, {"url", "path", "run"})
      .Static("GetDownNode", &DownloadController::GetDownNode, {"url"});

  LuaBind::Class<DownNode>(L, "Vorn.DownloadController.DownNode")
      .Method("Download", &DownNode::Download, {"call"})
      .Method("State", &DownNode::State)
      .ReadOnly("Url", &DownNode::Url)
      .ReadOnly("SavePath", &DownNode::SavePath)
      .ReadOnly("IsPlaying", &DownNode::IsPlaying)
      .ReadOnly("IsDone", &DownNode::IsDone)
      .ReadOnly("Suc", &DownNode::Suc);
}

}  // namespace Vorn::Surface
