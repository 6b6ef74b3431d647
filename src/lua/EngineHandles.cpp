#include "lua/EngineHandles.h"

#include "engine/Component.h"
#include "engine/GameObject.h"

namespace Vorn {

void PushEngineObject(lua_State* L, Engine::Object* object) {
  if (auto* go = dynamic_cast<Engine::GameObject*>(object)) {
    LuaBind::Push(L, Engine::Ref<Engine::GameObject>(go));
  } else if (auto* component = dynamic_cast<Engine::Component*>(object)) {
    LuaBind::Push(L, Engine::Ref<Engine::Component>(component));
  } else if (object) {
    LuaBind::Push(L, Engine::Ref<Engine::Object>(object));
  } else {
    lua_pushnil(L);
  }
}

}  // namespace Vorn
