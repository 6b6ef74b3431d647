#pragma once
// LuaUnit: the host's handle on one unit table, a Lua table that serves as a chunk's
// environment and (after AddGlobal) falls back to the global table for reads. Writes
// always land in the unit table. Main thread only.
//
// A unit is live (it has a table) until Dispose; afterwards the setters and calls report
// false or "". It holds the table by its registry slot, and the record of host functions
// only once a setter stores one, so an idle unit is a few words. This header needs no Lua
// headers.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lua/LuaDelegates.h"

struct lua_State;
namespace LuaBind {
class Ref;
namespace detail {
struct Life;
}
}  // namespace LuaBind
namespace Engine {
class Object;
}
namespace Vorn {
class LuaMono;
}

namespace Vorn::Exclude {

class LuaUnit {
 public:
  // A unit with a fresh empty table of LuaMgr's environment, without a metatable.
  static std::unique_ptr<LuaUnit> Builder();
  ~LuaUnit();
  LuaUnit(const LuaUnit&) = delete;
  LuaUnit& operator=(const LuaUnit&) = delete;

  // A reference to the unit table (a new one at each call); an empty Ref after Dispose.
  LuaBind::Ref Table() const;
  bool live() const;

  // Gives the unit table a metatable whose "__index" is the global table.
  void AddGlobal();

  // Store a host function under a name (Lua calls it with one string) and keep it in the
  // matching map, replacing an earlier one. False when the function is empty or the unit
  // is disposed.
  bool SetLuaAction(const std::string& funcName, LuaAction action);
  bool SetLuaFunc(const std::string& funcName, LuaFunc func);
  bool SetLuaBFunc(const std::string& funcName, LuaByteFunc func);

  // Store a value; false when the unit is disposed. nullptr stores nil (removes the entry).
  bool SetLuaVariable(const std::string& varName, std::int32_t value);
  bool SetLuaVariable(const std::string& varName, float value);
  bool SetLuaVariable(const std::string& varName, std::int64_t value);
  bool SetLuaVariable(const std::string& varName, std::string_view value);
  bool SetLuaVariable(const std::string& varName, const char* value) {
    return SetLuaVariable(varName, std::string_view(value));
  }
  bool SetLuaVariable(const std::string& varName, std::nullptr_t);
  // A host dictionary, stored as a host object that reads like a table of strings.
  bool SetLuaVariable(const std::string& varName, std::shared_ptr<std::map<std::string, std::string>> dictionary);
  // A scene object or component, held through a handle that reads as nil once the
  // target is destroyed.
  bool SetLuaObject(const std::string& varName, Engine::Object* object);

  // Read with the Lua indexing rules (so a global is found when the unit lacks the name).
  // The out value is preset (0, or ""), then overwritten. The numeric forms throw on nil;
  // the string form gives nullopt for nil. A value that does not convert throws.
  void GetLuaVariable(const std::string& varName, std::int32_t& value) const;
  void GetLuaVariable(const std::string& varName, float& value) const;
  void GetLuaVariable(const std::string& varName, std::int64_t& value) const;
  void GetLuaVariable(const std::string& varName, std::optional<std::string>& value) const;

  // Call a function found with the Lua indexing rules. False (or "") when the unit is
  // disposed or nothing is under the name; a Lua error propagates as LuaBind::Error.
  bool ExcLuaAction(const std::string& funcName) const;
  bool ExcLuaAction(const std::string& funcName, const std::string& jsonParam) const;
  std::string ExcLuaFunc(const std::string& funcName, const std::string& jsonParam) const;

  // Runs `content` as the chunk `chunkName` with the unit table as its environment.
  void DoString(std::string_view content, const std::string& chunkName) const;

  // Releases the table and clears the maps. Final.
  void Dispose();

  // The host functions stored through the setters, by name (empty until one is stored).
  const std::map<std::string, LuaAction>& dicLuaActions() const;
  const std::map<std::string, LuaFunc>& dicLuaFuncs() const;
  const std::map<std::string, LuaByteFunc>& dicLuaByteFuncs() const;

 private:
  // A LuaMono holds its unit in place (made without a table, opened when it loads); its
  // per-frame calls read the state from life_.
  friend class Vorn::LuaMono;
  struct Delegates;
  LuaUnit();
  void Open();  // a fresh empty table, as Builder gives
  Delegates& delegates();
  // The state, while it is open and the unit has its table; pushes the table onto it.
  lua_State* PushTable() const;
  template <class T>
  bool RawSet(const std::string& name, T&& value);

  std::shared_ptr<LuaBind::detail::Life> life_;  // the state's, shared with all its references
  std::unique_ptr<Delegates> delegates_;
  int table_;  // registry slot of the table; LUA_NOREF once disposed
};

}  // namespace Vorn::Exclude
