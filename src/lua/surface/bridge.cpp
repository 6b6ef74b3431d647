// CS.Vorn.SDKManager: Inst and rootTran from the singleton base, the channel SDK requests
// and PackageId. The manager crosses as an engine handle, so a destroyed one reads as nil.
// The native bridge functions are not here: start-up registers them in the launch unit,
// where scripts reach them as members of the global table "GameHelper".
#include <string>

#include "bridge/SDKManager.h"
#include "lua/EngineHandles.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace Vorn::Surface {
namespace {

using Handle = Engine::Ref<SDKManager>;

// The listener lives on the manager's host object, so a script-made manager could never
// hear the SDK: the constructor hands out the one instance, as Inst does.
Handle Instance() { return Handle(SDKManager::Inst()); }

}  // namespace

void RegisterBridge(lua_State* L) {
  using Base = Singleton<SDKManager>;
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", &Instance)
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); });
  LuaBind::Class<SDKManager>(L, "Vorn.SDKManager")
      .Base<Base>()
      .Constructor(&Instance)
      .Method("CreateSDKListenerInstance", &SDKManager::CreateSDKListenerInstance)
      .Method("getChannelCode", &SDKManager::getChannelCode)
      .Method("getChannelId", &SDKManager::getChannelId)
      .Method("getConfigValue", &SDKManager::getConfigValue, {"key"})
      .Method("sdkInit", &SDKManager::sdkInit, {"successsCall", "failedCall"})
      .Method("sdkLogin", &SDKManager::sdkLogin, {"successsCall", "failedCall"})
      .Method("createRole", &SDKManager::createRole, {"json"})
      .Method("enterGame", &SDKManager::enterGame, {"json"})
      .Method("updateRole", &SDKManager::updateRole, {"json"})
      .Method("sdkLogout", &SDKManager::sdkLogout, {"successsCall"})
      .Method("setLogoutCallback", &SDKManager::setLogoutCallback, {"successsCall"})
      .Method("sdkExit", &SDKManager::sdkExit, {"successsCall"})
      .Field("PackageId", &SDKManager::PackageId);
}

}  // namespace Vorn::Surface
