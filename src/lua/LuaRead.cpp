#include "lua/LuaRead.h"

namespace Vorn::Lua {
namespace {

// Runs under a protected call only; nothing with a destructor lives in this frame, so an
// error raised by a metamethod may unwind it.
int IndexThunk(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

}  // namespace

LuaBind::Ref IndexedRead(const LuaBind::Ref& table, std::string_view key) {
  lua_State* L = table.state();
  if (!L) return {};
  LuaBind::detail::StackGuard guard(L);
  lua_pushcfunction(L, IndexThunk);
  const LuaBind::Ref thunk = LuaBind::Ref::Pop(L);
  return thunk.Call<LuaBind::Ref>(table, key);
}

}  // namespace Vorn::Lua
