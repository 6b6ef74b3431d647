// What scripts reach of bundles: CS.Vorn.ResourcesManager with the singleton members Inst
// and rootTran, and the engine's bundle types CS.Engine.AssetBundle and CS.Engine.BundleAsset
// so a script can read the assets of a bundle it loaded. The manager crosses as an engine
// handle (nil once its object is destroyed); bundles and assets are shared with the script,
// and an unloaded bundle simply gives no more assets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/GameObject.h"
#include "lua/EngineHandles.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "resources/ResourcesManager.h"

namespace Vorn::Surface {
namespace {

using Engine::AssetBundle;
using Engine::BundleAsset;
using Manager = Engine::Ref<ResourcesManager>;

void RegisterBundleTypes(lua_State* L) {
  LuaBind::Class<BundleAsset>(L, "Engine.BundleAsset")
      .ReadOnly("name", [](BundleAsset& self) { return self.name(); })
      .ReadOnly("text", [](BundleAsset& self) { return self.text(); })
      .ReadOnly("bytes", [](BundleAsset& self) { return self.bytes(); })
      .ReadOnly("isLoaded", &BundleAsset::isLoaded);

  LuaBind::Class<AssetBundle>(L, "Engine.AssetBundle")
      .ReadOnly("name", [](AssetBundle& self) { return self.name(); })
      .ReadOnly("isLoaded", &AssetBundle::isLoaded)
      .Method("Contains", [](AssetBundle& self, const std::string& name) { return self.Contains(name); }, {"name"})
      .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
      .Method(
          "LoadAsset", [](AssetBundle& self, const std::string& name) { return self.LoadAsset(name); }, {"name"})
      .Method(
          "LoadText", [](AssetBundle& self, const std::string& name) { return self.LoadText(name); }, {"name"})
      .Method(
          "LoadBytes", [](AssetBundle& self, const std::string& name) { return self.LoadBytes(name); }, {"name"})
      .Method("Unload", &AssetBundle::Unload, {"unloadAllLoadedObjects"});
}

void RegisterManager(lua_State* L) {
  using Base = Singleton<ResourcesManager>;
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", []() -> Manager { return ResourcesManager::Inst(); })
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); });

  LuaBind::Class<ResourcesManager>(L, "Vorn.ResourcesManager")
      .Base<Base>()
      // A manager of its own that works like the singleton's: a component on its own scene
      // object, so its per-step passes run and its background loads finish.
      .Constructor([]() -> Manager {
        return Engine::GameObject::Create("ResourcesManager")->AddComponent<ResourcesManager>();
      })
      .Method("OnInit", &ResourcesManager::OnInit)
      .Method("LoadMainfest", &ResourcesManager::LoadMainfest)
      .Method("LoadAB", &ResourcesManager::LoadAB, {"abName"})
      .Method("UnloadAsync", &ResourcesManager::UnloadAsync, {"abName"})
      .Method("LoadABAsync", &ResourcesManager::LoadABAsync, {"abName", "callback"});
}

}  // namespace

void RegisterResources(lua_State* L) {
  RegisterBundleTypes(L);
  RegisterManager(L);
}

}  // namespace Vorn::Surface
