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
      .Doc("the app's one manager, made with its own scene object on first use; the same object every time")
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); })
      .Doc("the scene object that carries the manager; it survives scene changes");
  LuaBind::Class<SDKManager>(L, "Vorn.SDKManager")
      .Base<Base>()
      .Constructor(&Instance)
      .Method("CreateSDKListenerInstance", LuaBind::Fn<&SDKManager::CreateSDKListenerInstance>)
      .Doc("registers the host's listener with the channel SDK, so its init, login, switch, logout and exit results reach the callbacks")
      .Method("getChannelCode", LuaBind::Fn<&SDKManager::getChannelCode>)
      .Doc("the parent channel type of the app's channel SDK")
      .Method("getChannelId", LuaBind::Fn<&SDKManager::getChannelId>)
      .Doc("the channel type of the app's channel SDK")
      .Method("getConfigValue", LuaBind::Fn<&SDKManager::getConfigValue>, {"key"})
      .Doc("the channel SDK's configuration value for key")
      .Method("sdkInit", LuaBind::Fn<&SDKManager::sdkInit>, {"successsCall", "failedCall"})
      .Doc("initialises the channel SDK; successsCall or failedCall(reason) is called later, on the main thread")
      .Method("sdkLogin", LuaBind::Fn<&SDKManager::sdkLogin>, {"successsCall", "failedCall"})
      .Doc("starts the channel SDK's login; successsCall(result) gets the user info, failedCall(reason) the error")
      .Method("createRole", LuaBind::Fn<&SDKManager::createRole>, {"json"})
      .Doc("reports a newly created role (a JSON text agreed with the channel) to the channel SDK")
      .Method("enterGame", LuaBind::Fn<&SDKManager::enterGame>, {"json"})
      .Doc("reports that a role entered the game (a JSON text agreed with the channel) to the channel SDK")
      .Method("updateRole", LuaBind::Fn<&SDKManager::updateRole>, {"json"})
      .Doc("reports a change of the role's data (a JSON text agreed with the channel) to the channel SDK")
      .Method("sdkLogout", LuaBind::Fn<&SDKManager::sdkLogout>, {"successsCall"})
      .Doc("logs out of the channel SDK; successsCall is called when the SDK reports it")
      .Method("setLogoutCallback", LuaBind::Fn<&SDKManager::setLogoutCallback>, {"successsCall"})
      .Doc("sets the function called when the channel SDK reports a logout or an account switch")
      .Method("sdkExit", LuaBind::Fn<&SDKManager::sdkExit>, {"successsCall"})
      .Doc("asks the channel SDK to exit; successsCall is called when it confirms")
      .Field("PackageId", &SDKManager::PackageId)
      .Doc("the package number published at start-up");
}

}  // namespace Vorn::Surface
