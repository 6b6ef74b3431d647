#pragma once
// LuaBind::Ref: a Lua value kept alive by the host through a registry reference.
// Copies share one registry slot; the slot is released when the last copy is dropped.
// A Ref outlives its state safely: once the state is closed it reads as empty and pushes nil.
//
// Refs belong to the main thread. Dropping the last copy on another thread is allowed: the
// slot is then released on the main thread at the next Ref operation there (or
// ReleaseDeferredRefs / State::Collect).

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <lua.hpp>

namespace LuaBind {

class Ref;
namespace detail {

// Who is running. Where reading the thread pointer is one instruction (x86-64, arm64), that
// pointer, distinct for every live thread; elsewhere the thread id.
#if defined(__has_builtin) && (defined(__x86_64__) || defined(__aarch64__))
#if __has_builtin(__builtin_thread_pointer)
#define LUABIND_THREAD_POINTER 1
#endif
#endif
#ifdef LUABIND_THREAD_POINTER
using ThreadKey = const void*;
inline ThreadKey CurrentThread() { return __builtin_thread_pointer(); }
#else
using ThreadKey = std::thread::id;
inline ThreadKey CurrentThread() { return std::this_thread::get_id(); }
#endif

// Whether the state still exists, shared by the state and every Ref made in it. `alive` is
// written only on the main thread (when the state closes), under `mutex`; Refs dropped on
// other threads read it under `mutex` too and leave their slots in `deferred`.
struct Life {
  lua_State* L = nullptr;  // the main thread
  std::thread::id owner;
  ThreadKey ownerKey{};  // CurrentThread() of owner, for the check on every call
  bool alive = true;
  std::mutex mutex;
  std::vector<int> deferred;
  std::atomic<bool> hasDeferred{false};
};

// One registry slot, shared by the copies of a Ref. Visible here so that a call from the
// host reads it without a call into the library.
struct RefSlot {
  RefSlot(std::shared_ptr<Life> l, int r) : life(std::move(l)), ref(r) {}
  ~RefSlot();
  RefSlot(const RefSlot&) = delete;
  RefSlot& operator=(const RefSlot&) = delete;
  std::shared_ptr<Life> life;
  int ref;
};

// Gives registry slot `ref` of `life`'s state back: at once on the state's own thread (with
// the slots left by other threads), else left in `deferred` for that thread. Nothing once the
// state has closed.
void ReleaseRegistrySlot(Life& life, int ref);

lua_State* BeginCall(const Ref& ref, int slots);
const RefSlot* SlotOf(const Ref& ref);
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
  friend const detail::RefSlot* detail::SlotOf(const Ref& ref);
  std::shared_ptr<detail::RefSlot> slot_;
};

inline const detail::RefSlot* detail::SlotOf(const Ref& ref) { return ref.slot_.get(); }

// Inline: per-frame calls ask it of every behaviour.
inline lua_State* Ref::state() const { return slot_ && slot_->life->alive ? slot_->life->L : nullptr; }

}  // namespace LuaBind
