#include "lua/LuaLoaders.h"

#include <string>
#include <tuple>

namespace Vorn::Lua {

Loader LoaderFromLua(const LuaBind::Ref& fn, std::string_view operation) {
  lua_State* L = fn.state();
  if (fn.type() != LUA_TFUNCTION) {
    throw LuaBind::Error(std::string(operation) + ": the loader must be a function");
  }
  LuaBind::detail::StackGuard guard(L);
  fn.Push(L);
  // Stable while the list holds the function (the closure below keeps it alive).
  const void* identity = lua_topointer(L, -1);
  return Loader(
      [fn](std::string& moduleName) -> std::optional<std::vector<std::uint8_t>> {
        auto [bytes, newName] =
            fn.Call<std::tuple<std::optional<std::vector<std::uint8_t>>, std::optional<std::string>>>(moduleName);
        if (bytes && newName) moduleName = *newName;
        return bytes;
      },
      identity);
}

}  // namespace Vorn::Lua
