#pragma once
// Teaches the binding layer the engine's weak handle: an Engine::Ref<T> pushed to Lua is a
// userdata of T's class that reads as nil once the target is destroyed, and a method called
// on a destroyed object raises a Lua error instead of touching freed memory. A handle
// parameter also accepts any object of T's class.
#include "engine/Ref.h"
#include "luabind/LuaBind.h"

namespace LuaBind {

template <class T>
struct HandleTraits<Engine::Ref<T>> {
  using Target = T;
  static T* Get(const Engine::Ref<T>& handle) { return handle.Get(); }
  static Engine::Ref<T> Make(T* target) { return Engine::Ref<T>(target); }
};

}  // namespace LuaBind

namespace Vorn {

// Pushes a scene object or a component through its handle, as the most specific engine
// class the binding layer knows for it (GameObject, else Component); nil for nullptr.
void PushEngineObject(lua_State* L, Engine::Object* object);

}  // namespace Vorn
