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
      .Doc("the asset's name inside its bundle")
      .ReadOnly("text", [](BundleAsset& self) { return self.text(); })
      .Doc("the asset's bytes as text")
      .ReadOnly("bytes", [](BundleAsset& self) { return self.bytes(); })
      .Doc("the asset's bytes")
      .ReadOnly("isLoaded", &BundleAsset::isLoaded)
      .Doc("whether the asset's bundle is still loaded");

  LuaBind::Class<AssetBundle>(L, "Engine.AssetBundle")
      .ReadOnly("name", [](AssetBundle& self) { return self.name(); })
      .Doc("the bundle's file name")
      .ReadOnly("isLoaded", &AssetBundle::isLoaded)
      .Doc("whether the bundle is still loaded")
      .Method("Contains", [](AssetBundle& self, const std::string& name) { return self.Contains(name); }, {"name"})
      .Doc("whether the bundle holds an asset named name")
      .Method("GetAllAssetNames", LuaBind::Fn<&AssetBundle::GetAllAssetNames>)
      .Doc("the names of every asset of the bundle")
      .Method(
          "LoadAsset", [](AssetBundle& self, const std::string& name) { return self.LoadAsset(name); }, {"name"})
      .Doc("the asset named name, or nil")
      .Method(
          "LoadText", [](AssetBundle& self, const std::string& name) { return self.LoadText(name); }, {"name"})
      .Doc("the text of the asset named name, or nil")
      .Method(
          "LoadBytes", [](AssetBundle& self, const std::string& name) { return self.LoadBytes(name); }, {"name"})
      .Doc("the bytes of the asset named name, or nil")
      .Method("Unload", LuaBind::Fn<&AssetBundle::Unload>, {"unloadAllLoadedObjects"})
      .Doc("unloads the bundle; its loaded assets go too when unloadAllLoadedObjects is true");
}

void RegisterManager(lua_State* L) {
  using Base = Singleton<ResourcesManager>;
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", []() -> Manager { return ResourcesManager::Inst(); })
      .Doc("the app's one manager, made with its own scene object on first use; the same object every time")
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); })
      .Doc("the scene object that carries the manager; it survives scene changes");

  LuaBind::Class<ResourcesManager>(L, "Vorn.ResourcesManager")
      .Base<Base>()
      // A manager of its own that works like the singleton's: a component on its own scene
      // object, so its per-step passes run and its background loads finish.
      .Constructor([]() -> Manager {
        return Engine::GameObject::Create("ResourcesManager")->AddComponent<ResourcesManager>();
      })
      .Method("OnInit", LuaBind::Fn<&ResourcesManager::OnInit>)
      .Doc("prepares the manager: reads the bundle manifest (LoadMainfest)")
      .Method("LoadMainfest", LuaBind::Fn<&ResourcesManager::LoadMainfest>)
      .Doc("reads the dependencies of every bundle from the manifest bundle; needed before any load")
      .Method("LoadAB", LuaBind::Fn<&ResourcesManager::LoadAB>, {"abName"})
      .Doc("loads the bundle abName with its dependencies at once and returns it, or nil")
      .Method("UnloadAsync", LuaBind::Fn<&ResourcesManager::UnloadAsync>, {"abName"})
      .Doc("releases one reference to the bundle abName and its dependencies; unloaded at a later physics step when none is left")
      .Method("LoadABAsync", LuaBind::Fn<&ResourcesManager::LoadABAsync>, {"abName", "callback"})
      .Doc("loads the bundle abName with its dependencies in the background; callback(bundle) gets it, or nil");
}

}  // namespace

void RegisterResources(lua_State* L) {
  RegisterBundleTypes(L);
  RegisterManager(L);
}

}  // namespace Vorn::Surface
