// CS.Vorn.LuaMono. A LuaMono reaches scripts as its own class wherever a component is
// handed over (AddComponent, GetComponent, "this"), with Engine.Component's members too.
#include <memory>

#include "engine/Component.h"
#include "lua/EngineHandles.h"
#include "lua/LuaMono.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace Vorn::Surface {

void RegisterBehaviours(lua_State* L) {
  // A script-made LuaMono is on no scene object: it loads and runs its chunk, and the
  // engine never calls it. The script owns it.
  LuaBind::Class<LuaMono>(L, "Vorn.LuaMono")
      .Base<Engine::Component>()
      .Constructor([] { return std::make_shared<LuaMono>(); })
      .Method("Delete", &LuaMono::Delete)
      .Method("LoadLua", &LuaMono::LoadLua, {"filename", "fileContent"})
      .ReadOnly("TheTableGlobalName", &LuaMono::TheTableGlobalName)
      .Field("bUpdateState", &LuaMono::bUpdateState)
      .Field("bFixedUpdateState", &LuaMono::bFixedUpdateState)
      .Field("bLatedUpdateState", &LuaMono::bLatedUpdateState);
  PushComponentsAs<LuaMono>();
}

}  // namespace Vorn::Surface
