#pragma once
// How host objects live inside Lua userdata. A userdata holds one Holder: a raw pointer to a
// host object that outlives the state, a shared_ptr that keeps it alive, or a handle whose
// target may die (HandleTraits). Every access asks the holder for the pointer first, so a
// dead target reads as nil and a method on it raises a Lua error instead of touching freed
// memory.

#include <memory>
#include <new>
#include <typeinfo>
#include <string>
#include <type_traits>
#include <utility>

#include <lua.hpp>

namespace LuaBind {

// Teach LuaBind a handle type H whose target may be destroyed:
//
//   template <class T> struct LuaBind::HandleTraits<Engine::Ref<T>> {
//     using Target = T;
//     static T* Get(const Engine::Ref<T>& h) { return h.Get(); }   // nullptr once dead
//     static Engine::Ref<T> Make(T* p) { return Engine::Ref<T>(p); }  // optional
//   };
//
// Pushing a handle gives a userdata of Target's class (nil when the target is dead). A handle
// parameter accepts such a userdata, or any object of Target's class when Make exists.
template <class H>
struct HandleTraits;  // no definition: a type is a handle only when specialised

namespace detail {

template <class H, class = void>
struct IsHandle : std::false_type {};
template <class H>
struct IsHandle<H, std::void_t<typename HandleTraits<H>::Target>> : std::true_type {};

template <class H, class = void>
struct HandleCanMake : std::false_type {};
template <class H>
struct HandleCanMake<H, std::void_t<decltype(HandleTraits<H>::Make(
                            static_cast<typename HandleTraits<H>::Target*>(nullptr)))>> : std::true_type {};

using TypeKey = const void*;
template <class T>
TypeKey KeyOf() {
  static const char key = 0;
  return &key;
}

struct ClassInfo;

// The object inside a userdata. Get() is a pointer to an object of cls's C++ type, or nullptr
// once the target is gone.
struct Holder {
  explicit Holder(const ClassInfo* c) : cls(c) {}
  virtual ~Holder() = default;
  virtual void* Get() const = 0;
  // The owner when the holder keeps the object alive through a shared_ptr.
  virtual std::shared_ptr<void> Owner() const { return {}; }
  // The key of the handle type held (KeyOf<H>, KeyOf<shared_ptr<T>>, nullptr for a raw
  // pointer) and its address, for handle parameters.
  virtual TypeKey HandleKey() const { return nullptr; }
  virtual const void* Handle() const { return nullptr; }
  const ClassInfo* cls;
};

template <class T>
struct PointerHolder final : Holder {
  PointerHolder(const ClassInfo* c, T* p) : Holder(c), ptr(p) {}
  void* Get() const override { return const_cast<std::remove_const_t<T>*>(ptr); }
  T* ptr;
};

template <class T>
struct SharedHolder final : Holder {
  SharedHolder(const ClassInfo* c, std::shared_ptr<T> p) : Holder(c), ptr(std::move(p)) {}
  void* Get() const override { return const_cast<std::remove_const_t<T>*>(ptr.get()); }
  std::shared_ptr<void> Owner() const override {
    return std::const_pointer_cast<void>(std::static_pointer_cast<const void>(ptr));
  }
  TypeKey HandleKey() const override { return KeyOf<std::shared_ptr<T>>(); }
  const void* Handle() const override { return &ptr; }
  std::shared_ptr<T> ptr;
};

template <class H>
struct HandleHolder final : Holder {
  HandleHolder(const ClassInfo* c, H h) : Holder(c), handle(std::move(h)) {}
  void* Get() const override { return HandleTraits<H>::Get(handle); }
  TypeKey HandleKey() const override { return KeyOf<H>(); }
  const void* Handle() const override { return &handle; }
  H handle;
};

// The class registered for a C++ type in this state, created hidden (no CS path) when the
// type has not been registered yet.
ClassInfo& ClassFor(lua_State* L, TypeKey key, const char* cppName);
// The registered class, or nullptr.
const ClassInfo* FindClass(lua_State* L, TypeKey key);
// "Vorn.AudioManager", or the C++ name of a class that has no path.
const std::string& ClassName(const ClassInfo& cls);

// The holder of one of our object userdata at `index`, or nullptr for any other value.
Holder* ToHolder(lua_State* L, int index);
// The object as a pointer to `want` (its own class or a base), nullptr when the value is no
// such object or its target is dead. `alive` tells the two apart for messages.
void* ToObject(lua_State* L, int index, const ClassInfo& want, bool* alive = nullptr);
// Whether objects of `from` can be used where `want` is expected.
bool Derives(const ClassInfo& from, const ClassInfo& want);

// Pushes the userdata already made for `ptr` of class `cls`, held the same way (`kind` is
// the holder's HandleKey), if it still lives; else pushes nothing and returns false. So one
// host object is one Lua value (equal, usable as a table key) while scripts keep it.
bool PushCached(lua_State* L, const ClassInfo& cls, void* ptr, TypeKey kind);
// A new userdata of `size` bytes on top of the stack, for a Holder built in place.
void* NewObjectMemory(lua_State* L, std::size_t size);
// Gives the userdata on top of the stack its class metatable and remembers it for `ptr`.
void FinishObject(lua_State* L, const ClassInfo& cls, void* ptr);

template <class T>
const ClassInfo& ClassOf(lua_State* L) {
  return ClassFor(L, KeyOf<std::remove_cv_t<T>>(), typeid(std::remove_cv_t<T>).name());
}

template <class T>
void PushPointer(lua_State* L, T* ptr) {
  if (!ptr) {
    lua_pushnil(L);
    return;
  }
  const ClassInfo& cls = ClassOf<T>(L);
  void* raw = const_cast<std::remove_const_t<T>*>(ptr);
  if (PushCached(L, cls, raw, nullptr)) return;
  new (NewObjectMemory(L, sizeof(PointerHolder<T>))) PointerHolder<T>(&cls, ptr);
  FinishObject(L, cls, raw);
}

template <class T>
void PushShared(lua_State* L, std::shared_ptr<T> ptr) {
  if (!ptr) {
    lua_pushnil(L);
    return;
  }
  const ClassInfo& cls = ClassOf<T>(L);
  void* raw = const_cast<std::remove_const_t<T>*>(ptr.get());
  if (PushCached(L, cls, raw, KeyOf<std::shared_ptr<T>>())) return;
  new (NewObjectMemory(L, sizeof(SharedHolder<T>))) SharedHolder<T>(&cls, std::move(ptr));
  FinishObject(L, cls, raw);
}

template <class H>
void PushHandle(lua_State* L, const H& handle) {
  using T = typename HandleTraits<H>::Target;
  T* ptr = HandleTraits<H>::Get(handle);
  if (!ptr) {
    lua_pushnil(L);
    return;
  }
  const ClassInfo& cls = ClassOf<T>(L);
  void* raw = const_cast<std::remove_const_t<T>*>(ptr);
  if (PushCached(L, cls, raw, KeyOf<H>())) return;
  new (NewObjectMemory(L, sizeof(HandleHolder<H>))) HandleHolder<H>(&cls, handle);
  FinishObject(L, cls, raw);
}

}  // namespace detail
}  // namespace LuaBind
