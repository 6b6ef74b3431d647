#pragma once
// Script loaders made from Lua functions.
#include <string_view>

#include "lua/LuaDelegates.h"
#include "luabind/LuaBind.h"

namespace Vorn::Lua {

// A loader that calls `fn` with the module name. The function returns the chunk text (or
// nil), optionally followed by the name to load it under. The loader's identity is the
// function's, so the same Lua function finds it again in the list. LuaBind::Error when `fn`
// is not a function (`operation` names the caller in the message).
Loader LoaderFromLua(const LuaBind::Ref& fn, std::string_view operation);

}  // namespace Vorn::Lua
