// CS.Vorn.LanguageManager: Inst and rootTran from the singleton base, OnInit, SetLanguage,
// GetLanguage. The manager crosses as an engine handle, so a destroyed one reads as nil.
#include <string>
#include <string_view>

#include "lua/EngineHandles.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "media/LanguageManager.h"

namespace Vorn::Surface {

void RegisterLanguage(lua_State* L) {
  using Base = Singleton<LanguageManager>;
  using Handle = Engine::Ref<LanguageManager>;
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", []() -> Handle { return LanguageManager::Inst(); })
      .Doc("the app's one manager, made with its own scene object on first use; the same object every time")
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); })
      .Doc("the scene object that carries the manager; it survives scene changes");
  // A script-made manager is a component on no object: it keeps its own language and
  // reads and writes the same stored preference.
  LuaBind::Class<LanguageManager>(L, "Vorn.LanguageManager")
      .Base<Base>()
      .Constructor()
      .Method("OnInit", [](LanguageManager& self) { self.OnInit(); })
      .Doc("takes the stored language, or the device's system language when none was stored (until then 'ch')")
      .Method("SetLanguage", LuaBind::Fn<&LanguageManager::SetLanguage>, {"language"})
      .Doc("sets the language code ('ch', 'en', 'jp'...) for this run and stores it for later runs")
      .Method("GetLanguage", [](const LanguageManager& self) { return self.GetLanguage(); })
      .Doc("the game language's code");
}

}  // namespace Vorn::Surface
