#pragma once
// Registry slots kept by the host as plain ints beside their state's life record, for
// objects that hold Lua values for long and in numbers (a behaviour's unit table and its
// lifecycle functions): a LuaBind::Ref costs a heap block per value, a slot costs an int.
// Main thread only, as the objects that hold them.
#include <memory>

#include "luabind/LuaBind.h"

namespace Vorn::Lua {

// The life record of L's state, shared by every reference into it: it reads as closed once
// the state is.
const std::shared_ptr<LuaBind::detail::Life>& LifeOf(lua_State* L);

// The state of `life` while it is open; nullptr once closed (or without a record).
inline lua_State* OpenState(const LuaBind::detail::Life* life) { return life && life->alive ? life->L : nullptr; }

// Takes the value on top of L's stack into a registry slot and pops it (LUA_NOREF for nil).
int TakeSlot(lua_State* L);

// Gives `slot` back and sets it to LUA_NOREF. Nothing to give back once the state has
// closed (its registry went with it).
void ReleaseSlot(LuaBind::detail::Life* life, int& slot);

// A reference to the value in `slot`: empty for LUA_NOREF or a closed state.
LuaBind::Ref RefToSlot(const LuaBind::detail::Life* life, int slot);

}  // namespace Vorn::Lua
