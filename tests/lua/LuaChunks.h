#pragma once
// Test chunks run in the host's one Lua environment: a fixture derives from LuaChunks to
// run code, read an expression back as a C++ value, or get the error text of a chunk.
#include <string>

#include "lua/LuaMgr.h"
#include "luabind/LuaBind.h"

namespace VornTest {

struct LuaChunks {
  static lua_State* L() { return Vorn::LuaMgr::Inst().luaEnv(); }
  static void Run(const std::string& code) { LuaBind::RunChunk(L(), code, "=test"); }
  template <class T>
  static T Eval(const std::string& expression) {
    LuaBind::detail::StackGuard guard(L());
    LuaBind::RunChunk(L(), "return " + expression, "=test", 0, 1);
    return LuaBind::Get<T>(L(), -1);
  }
  // The error of running `code`, or "no error".
  static std::string Error(const std::string& code) {
    try {
      Run(code);
    } catch (const LuaBind::Error& e) {
      return e.what();
    }
    return "no error";
  }
};

}  // namespace VornTest
