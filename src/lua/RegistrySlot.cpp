#include "lua/RegistrySlot.h"

#include <utility>

namespace Vorn::Lua {

const std::shared_ptr<LuaBind::detail::Life>& LifeOf(lua_State* L) {
  // A reference to the global table carries the record; one is kept for the current state.
  static LuaBind::Ref anchor;
  if (anchor.state() != L) {
    lua_pushglobaltable(L);
    anchor = LuaBind::Ref::Pop(L);
  }
  return LuaBind::detail::SlotOf(anchor)->life;
}

int TakeSlot(lua_State* L) {
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return LUA_NOREF;
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

void ReleaseSlot(LuaBind::detail::Life* life, int& slot) {
  const int released = std::exchange(slot, LUA_NOREF);
  if (released == LUA_NOREF || !life) return;
  LuaBind::detail::ReleaseRegistrySlot(*life, released);
}

LuaBind::Ref RefToSlot(const LuaBind::detail::Life* life, int slot) {
  lua_State* L = OpenState(life);
  if (!L || slot == LUA_NOREF) return {};
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
  return LuaBind::Ref::Pop(L);
}

}  // namespace Vorn::Lua
