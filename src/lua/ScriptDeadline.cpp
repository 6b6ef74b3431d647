#include "lua/ScriptDeadline.h"

#include <lua.hpp>

#include <exception>
#include <utility>

namespace Vorn::ScriptDeadline {
namespace {

// A clock read every this many instructions costs nothing a script would notice, and a
// loop of a few instructions still meets it many thousand times a second.
constexpr int kInstructionsPerCheck = 10000;

ScriptLimit& Current() {
  static ScriptLimit limit;
  return limit;
}
bool& Reported() {
  static bool reported = false;
  return reported;
}

// Pushes the error when the limit has passed (which, once true, stays true). Every C++ object here is gone by the time
// the hook raises, which unwinds past this frame without running destructors.
bool PushErrorIfPassed(lua_State* L, lua_Debug* ar) noexcept {
  try {
    const ScriptLimit& limit = Current();
    if (!limit.passed) return false;
    const std::optional<std::string> reason = limit.passed();
    if (!reason) return false;
    lua_getinfo(L, "Sl", ar);
    std::string error = std::string(ar->short_src) + ":" + std::to_string(ar->currentline) +
                        ": script stopped: " + *reason;
    if (!Reported()) {
      Reported() = true;
      if (limit.stopped) limit.stopped(error);
    }
    lua_pushlstring(L, error.data(), error.size());
    return true;
  } catch (const std::exception&) {
    return false;  // out of memory building the text: let the script run to the next check
  }
}

void Hook(lua_State* L, lua_Debug* ar) {
  if (!PushErrorIfPassed(L, ar)) return;
  // From now on at every instruction: a script that caught the error in a pcall meets it
  // again at its next instruction outside that pcall, so the loop around it ends too.
  lua_sethook(L, &Hook, LUA_MASKCOUNT, 1);
  lua_error(L);
}

}  // namespace

void Install(lua_State* L, ScriptLimit limit) {
  Current() = std::move(limit);
  Reported() = false;
  if (Current().passed) {
    lua_sethook(L, &Hook, LUA_MASKCOUNT, kInstructionsPerCheck);
  } else {
    lua_sethook(L, nullptr, 0, 0);
  }
}

}  // namespace Vorn::ScriptDeadline
