#pragma once
// Teaches the binding layer the engine's weak handle: an Engine::Ref<T> pushed to Lua is a
// userdata of T's class that reads as nil once the target is destroyed, and a method called
// on a destroyed object raises a Lua error instead of touching freed memory. A handle
// parameter also accepts any object of T's class.
#include <string>
#include <typeindex>
#include <typeinfo>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "luabind/LuaBind.h"

namespace Vorn {

// Host component types that scripts reach as a class of their own: a component of such a
// type crosses to Lua as that class (with its members and, through its base, those of
// Engine.Component) wherever a component handle is pushed, AddComponent and GetComponent
// included. The class must be registered in the state; otherwise the component crosses as
// Engine.Component. Register on the main thread, before scripts run.
// A push returns false, pushing nothing, when its class is not registered in L.
using ComponentPush = bool (*)(lua_State* L, Engine::Component* component);
void RegisterComponentPush(std::type_index type, ComponentPush push);
// Pushes the component as the class registered for its exact type; false (nothing pushed)
// when there is none in L.
bool PushAsOwnClass(lua_State* L, Engine::Component* component);

}  // namespace Vorn

namespace LuaBind {

template <class T>
struct HandleTraits<Engine::Ref<T>> {
  using Target = T;
  static T* Get(const Engine::Ref<T>& handle) { return handle.Get(); }
  static Engine::Ref<T> Make(T* target) { return Engine::Ref<T>(target); }
};

// A component handle reads like any other handle; it pushes as the component's own class
// when one is registered for its type (Vorn::PushComponentsAs).
template <>
struct Converter<Engine::Ref<Engine::Component>> {
  using H = Engine::Ref<Engine::Component>;
  static bool Check(lua_State* L, int i) {
    if (detail::IsNone(L, i) || HeldAsComponent(L, i)) return true;
    return detail::ToObject(L, i, detail::ClassOf<Engine::Component>(L)) != nullptr;
  }
  static H Get(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return H{};
    // The handle itself, even when its target died: the host checks liveness as usual.
    if (HeldAsComponent(L, i)) return *static_cast<const H*>(detail::ToHolder(L, i)->Handle());
    return H(static_cast<Engine::Component*>(detail::ToObject(L, i, detail::ClassOf<Engine::Component>(L))));
  }
  static void Push(lua_State* L, const H& v) {
    if (Engine::Component* c = v.Get(); c && Vorn::PushAsOwnClass(L, c)) return;
    detail::PushHandle(L, v);
  }
  static std::string Name(lua_State* L) { return detail::ClassName(detail::ClassOf<Engine::Component>(L)) + "?"; }

 private:
  static bool HeldAsComponent(lua_State* L, int i) {
    detail::Holder* h = detail::ToHolder(L, i);
    return h && h->HandleKey() == detail::KeyOf<H>();
  }
};

}  // namespace LuaBind

namespace Vorn {

template <class T>
void PushComponentsAs() {
  static_assert(std::is_base_of_v<Engine::Component, T>, "PushComponentsAs<T>: T must be a component");
  RegisterComponentPush(typeid(T), [](lua_State* L, Engine::Component* component) {
    if (!LuaBind::detail::FindClass(L, LuaBind::detail::KeyOf<T>())) return false;
    LuaBind::Push(L, Engine::Ref<T>(static_cast<T*>(component)));
    return true;
  });
}

// Pushes a scene object or a component through its handle, as the most specific engine
// class the binding layer knows for it (GameObject, a component's own class, else
// Component); nil for nullptr.
void PushEngineObject(lua_State* L, Engine::Object* object);

}  // namespace Vorn
