#pragma once
// LuaBind::State: one Lua state with the standard libraries, closed when it goes out of
// scope. Closing runs every finalizer, so host objects owned by scripts are released and
// every Ref or callback still held by the host becomes inert (calls do nothing).
//
// A State is used from the thread that created it (the main thread) only.

#include <lua.hpp>

namespace LuaBind {

class State {
 public:
  State();  // a new state with the standard libraries open
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  lua_State* get() const { return L_; }
  operator lua_State*() const { return L_; }  // NOLINT: lets a State go where a lua_State* is expected

  // Runs a full garbage collection cycle (and releases references dropped off the main thread).
  void Collect();

 private:
  lua_State* L_;
};

// Releases the registry references that were dropped on other threads since the last time.
// Called on the main thread; Refs dropped on the main thread are released at once.
void ReleaseDeferredRefs(lua_State* L);

}  // namespace LuaBind
