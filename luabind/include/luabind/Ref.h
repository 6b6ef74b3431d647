#pragma once
// LuaBind::Ref: a Lua value kept alive by the host through a registry reference.
// Copies share one registry slot; the slot is released when the last copy is dropped.
// A Ref outlives its state safely: once the state is closed it reads as empty and pushes nil.
//
// Refs belong to the main thread. Dropping the last copy on another thread is allowed: the
// slot is then released on the main thread at the next Ref operation there (or
// ReleaseDeferredRefs / State::Collect).

#include <memory>
#include <string_view>

#include <lua.hpp>

namespace LuaBind {

class Ref;
namespace detail {
struct RefSlot;
lua_State* BeginCall(const Ref& ref, int slots);
lua_State* PushForCall(const Ref& ref, int slots, int* top);
}  // namespace detail

class Ref {
 public:
  Ref() = default;

  // References the value at `index` (nil or none gives an empty Ref). Leaves the stack as is.
  static Ref FromStack(lua_State* L, int index);
  // References the value on top of the stack and pops it.
  static Ref Pop(lua_State* L);

  // True while the Ref holds a non-nil value and its state is open.
  explicit operator bool() const;
  // The state's main thread, or nullptr when the Ref is empty or the state is closed.
  lua_State* state() const;
  // The registry index of the slot (LUA_NOREF when empty); for tests and diagnostics.
  int id() const;
  // The Lua type of the value (LUA_TNIL when empty or the state is closed).
  int type() const;

  // Pushes the value onto L (a thread of the same state); nil when empty or closed.
  void Push(lua_State* L) const;

  // Same value (raw equality), both in the same open state.
  bool RawEquals(const Ref& other) const;

  // Raw field access on a referenced table (no metamethods). Get converts like
  // LuaBind::Get<T> and throws LuaBind::Error on a mismatch.
  template <class T>
  T Get(std::string_view key) const;
  template <class T>
  void Set(std::string_view key, T&& value) const;

  // Calls the referenced value with the arguments (protected). R may be void, one value or
  // std::tuple<...> for several results. Throws LuaBind::Error with the Lua message.
  // Does nothing (returns R{}) when the Ref is empty or the state is closed.
  template <class R = void, class... A>
  R Call(A&&... args) const;

 private:
  // Read the slot's owner thread.
  friend lua_State* detail::BeginCall(const Ref& ref, int slots);
  friend lua_State* detail::PushForCall(const Ref& ref, int slots, int* top);
  std::shared_ptr<detail::RefSlot> slot_;
};

}  // namespace LuaBind
