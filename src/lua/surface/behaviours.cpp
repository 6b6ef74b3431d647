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
      .Method("Delete", LuaBind::Fn<&LuaMono::Delete>)
      .Doc("destroys the behaviour's scene object half a second from now; warns and does nothing for a LuaMono on no scene object")
      .Method("LoadLua", LuaBind::Fn<&LuaMono::LoadLua>, {"globalName", "fileContent"})
      .Doc("runs fileContent as the behaviour's chunk in a table of its own, published as the global globalName; only the first load that succeeds counts, a later call only renames")
      .ReadOnly("TheTableGlobalName", &LuaMono::TheTableGlobalName)
      .Doc("the global name of the behaviour's table (and of its chunk, globalName.lua)")
      .Field("bUpdateState", &LuaMono::bUpdateState)
      .Doc("whether the chunk's OnUpdate is called each frame; a change counts from the next frame")
      .Field("bFixedUpdateState", &LuaMono::bFixedUpdateState)
      .Doc("whether the chunk's OnFixedUpdate is called each physics step; a change counts from the next frame")
      .Field("bLatedUpdateState", &LuaMono::bLatedUpdateState)
      .Doc("whether the chunk's OnLatedUpdate is called each frame after every OnUpdate; a change counts from the next frame");
  PushComponentsAs<LuaMono>();
}

}  // namespace Vorn::Surface
