#pragma once
// Reads from Lua tables with the indexing rules ("__index" included), protected: a
// metamethod that raises an error becomes LuaBind::Error instead of unwinding through the
// host.
#include <string>
#include <string_view>

#include "luabind/LuaBind.h"

namespace Vorn::Lua {

// table[key] with metamethods; an empty Ref for nil.
LuaBind::Ref IndexedRead(const LuaBind::Ref& table, std::string_view key);

// The value as T (strict, as the binding layer converts), or LuaBind::Error starting with
// `what`.
template <class T>
T Convert(const LuaBind::Ref& value, const std::string& what) {
  lua_State* L = value.state();
  LuaBind::detail::StackGuard guard(L);
  value.Push(L);
  try {
    return LuaBind::Get<T>(L, -1);
  } catch (const LuaBind::Error& e) {
    throw LuaBind::Error(what + ": " + e.what());
  }
}

}  // namespace Vorn::Lua
