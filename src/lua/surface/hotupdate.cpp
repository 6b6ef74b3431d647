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
      .Static("Builder", LuaBind::Fn<&Builder>)
      .Doc("the controller (made with its scene object on first use), active again: call it before each check")
      .Method("StartHotCheck", LuaBind::Fn<&HotUpdateController::StartHotCheck>)
      .Doc("starts the network check against the update server: compares revisions and manifests and downloads what changed")
      .Method("Close", LuaBind::Fn<&HotUpdateController::Close>)
      .Doc("deactivates the controller: a running check stops where it is and endCall is not called")
      .Method("StartCheckForceUpdate", LuaBind::Fn<&HotUpdateController::StartCheckForceUpdate>, {"finishCall"})
      .Doc("asks whether the server's revision is newer than the package's; finishCall(mustUpdate) answers, nothing changes")
      .Method("StartCheckInOut", LuaBind::Fn<&HotUpdateController::StartCheckInOut>, {"endCall"})
      .Doc("reads the outer manifests and fills the outside lists from what earlier updates left; the function is called when done")
      .Field("checkCall", &HotUpdateController::checkCall)
      .Doc("called at each stage of the network check: (stage, finished, count, text)")
      .Field("endCall", &HotUpdateController::endCall)
      .Doc("called once when the network check ends, also when the server cannot be reached");

  LuaBind::Class<DownloadController>(L, "Vorn.DownloadController")
      .Static("Builder", LuaBind::Fn<&DownloadController::Builder>, {"url", "path", "run"})
      .Doc("a download of url to path, started at once when run is true; nil while an unfinished download of url exists (GetDownNode finds it)")
      .Static("GetDownNode", LuaBind::Fn<&DownloadController::GetDownNode>, {"url"})
      .Doc("the download of url, or nil");

  LuaBind::Class<DownNode>(L, "Vorn.DownloadController.DownNode")
      .Method("Download", LuaBind::Fn<&DownNode::Download>, {"call"})
      .Doc("starts the download, or reports its state when it runs or ran; call(state) gets the state text")
      .Method("State", LuaBind::Fn<&DownNode::State>)
      .Doc("the download's state text")
      .ReadOnly("Url", &DownNode::Url)
      .Doc("the address the file is fetched from")
      .ReadOnly("SavePath", &DownNode::SavePath)
      .Doc("where the file is saved")
      .ReadOnly("IsPlaying", &DownNode::IsPlaying)
      .Doc("whether the transfer is running")
      .ReadOnly("IsDone", &DownNode::IsDone)
      .Doc("whether the download has ended, successfully or not")
      .ReadOnly("Suc", &DownNode::Suc)
      .Doc("whether the download ended with the file in place");
}

}  // namespace Vorn::Surface
