/*
 * Chooses the Lua class an engine object crosses as. PushEngineObject sorts by kind, and the
 * component handle's converter calls PushAsOwnClass, which looks up the push function stored for
 * the type.
 */
#include "lua/EngineHandles.h"

#include <unordered_map>

#include "engine/Component.h"
#include "engine/GameObject.h"

namespace Vorn {
namespace {

std::unordered_map<std::type_index, ComponentPush>& Pushes() {
  static std::unordered_map<std::type_index, ComponentPush> pushes;
  return pushes;
}

}  // namespace

// Registering a type again replaces its earlier push function.
void RegisterComponentPush(std::type_index type, ComponentPush push) { Pushes().insert_or_assign(type, push); }

bool PushAsOwnClass(lua_State* L, Engine::Component* component) {
  const auto& pushes = Pushes();
  if (pushes.empty()) return false;
  // typeid gives the dynamic type, so a class derived from a registered one is not found.
  // `component` must not be null.
  const auto it = pushes.find(std::type_index(typeid(*component)));
  return it != pushes.end() && it->second(L, component);
}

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
