#pragma once
// A time limit that reaches into running scripts: an instruction-count hook asks the limit
// every few thousand instructions whether it has passed, and once it has, the script that
// is running stops with a Lua error that names the reason and its place. A script caught
// in a loop would otherwise keep the frame, and every check between frames, from coming.
//
// Main thread only. With no limit set the state carries no hook at all.
#include <functional>
#include <optional>
#include <string>

struct lua_State;

namespace Vorn {

struct ScriptLimit {
  // Why scripts must stop now ("--seconds 5 reached"), or nullopt while they may run on.
  std::function<std::optional<std::string>()> passed;
  // Once, with the error of the first script stopped ("main.lua:1: script stopped: ...").
  std::function<void(const std::string& error)> stopped;
};

namespace ScriptDeadline {

// Sets (or, with an empty `passed`, removes) the limit and its hook on `L`. Coroutines
// made afterwards carry the hook too. Once the limit has passed, every later check raises
// again, so a script that catches the error with pcall still ends.
void Install(lua_State* L, ScriptLimit limit);

}  // namespace ScriptDeadline
}  // namespace Vorn
