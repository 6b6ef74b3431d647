/*
 * Keeps one Lua table alive through a registry reference and offers the host stores, reads, calls
 * and chunk runs on it. Builder makes the table, AddGlobal may add the fallback to the globals,
 * and DoString runs a chunk with the table as its environment; after that, reads and calls find
 * what the chunk defined. Reads and calls go through Lua::IndexedRead, so a failing metamethod
 * arrives as a C++ exception. The table reference is the shared state: emptying it in Dispose
 * turns the setters, reads and calls into quiet no-ops, while DoString throws.
 */
#include "lua/LuaUnit.h"

#include <stdexcept>
#include <utility>

#include "lua/EngineHandles.h"
#include "lua/LuaMgr.h"
#include "lua/LuaRead.h"
#include "luabind/LuaBind.h"

namespace Vorn::Exclude {

// Keeps the Lua types out of the header. `L` is borrowed from LuaMgr and never closed here.
struct LuaUnit::Impl {
  lua_State* L = nullptr;
  LuaBind::Ref tableEnv;
};

LuaUnit::LuaUnit() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
LuaUnit::~LuaUnit() = default;

std::unique_ptr<LuaUnit> LuaUnit::Builder() {
  lua_State* L = LuaMgr::Inst().luaEnv();
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<LuaUnit> unit(new LuaUnit());
  unit->impl_->L = L;
  lua_newtable(L);
  // Pop takes the new table off the stack, leaving the stack as it was found.
  unit->impl_->tableEnv = LuaBind::Ref::Pop(L);
  return unit;
}

const LuaBind::Ref& LuaUnit::Table() const { return impl_->tableEnv; }

bool LuaUnit::live() const { return static_cast<bool>(impl_->tableEnv); }

void LuaUnit::AddGlobal() {
  if (!live()) return;
  lua_State* L = impl_->L;
  LuaBind::detail::StackGuard guard(L);
  impl_->tableEnv.Push(L);
  LuaBind::FallBackToGlobals(L, -1);
}

bool LuaUnit::SetLuaAction(const std::string& funcName, LuaAction action) {
  if (!action || !live()) return false;
  // The table is written before the map, so a store that throws leaves the map unchanged. The map
  // is chosen by delegate kind: a name set first as an action and then as a func stays in both
  // maps, while the table holds the func.
  impl_->tableEnv.Set(funcName, action);
  dicLuaActions[funcName] = std::move(action);
  return true;
}

bool LuaUnit::SetLuaFunc(const std::string& funcName, LuaFunc func) {
  if (!func || !live()) return false;
  impl_->tableEnv.Set(funcName, func);
  dicLuaFuncs[funcName] = std::move(func);
  return true;
}

bool LuaUnit::SetLuaBFunc(const std::string& funcName, LuaByteFunc func) {
  if (!func || !live()) return false;
  impl_->tableEnv.Set(funcName, func);
  dicLuaByteFuncs[funcName] = std::move(func);
  return true;
}

namespace {

template <class T>
bool Store(const LuaBind::Ref& table, const std::string& name, T&& value) {
  if (!table) return false;
  table.Set(name, std::forward<T>(value));
  return true;
}

}  // namespace

bool LuaUnit::SetLuaVariable(const std::string& varName, std::int32_t value) {
  return Store(impl_->tableEnv, varName, value);
}
bool LuaUnit::SetLuaVariable(const std::string& varName, float value) { return Store(impl_->tableEnv, varName, value); }
bool LuaUnit::SetLuaVariable(const std::string& varName, std::int64_t value) {
  return Store(impl_->tableEnv, varName, value);
}
bool LuaUnit::SetLuaVariable(const std::string& varName, std::string_view value) {
  return Store(impl_->tableEnv, varName, value);
}
bool LuaUnit::SetLuaVariable(const std::string& varName, std::nullptr_t) {
  // An empty optional is pushed as nil; its int type plays no part.
  return Store(impl_->tableEnv, varName, std::optional<int>());
}
bool LuaUnit::SetLuaVariable(const std::string& varName,
                             std::shared_ptr<std::map<std::string, std::string>> dictionary) {
  return Store(impl_->tableEnv, varName, std::move(dictionary));
}

bool LuaUnit::SetLuaObject(const std::string& varName, Engine::Object* object) {
  if (!live()) return false;
  lua_State* L = impl_->L;
  LuaBind::detail::StackGuard guard(L);
  impl_->tableEnv.Push(L);
  lua_pushlstring(L, varName.data(), varName.size());
  PushEngineObject(L, object);
  // With the table, key and handle pushed, the table sits at -3. The raw store bypasses any
  // "__newindex".
  lua_rawset(L, -3);
  return true;
}

namespace {

// Reads `name` with the indexing rules and converts it; nil is an error for numbers.
template <class T>
void ReadNumber(const LuaBind::Ref& table, const std::string& name, T& value) {
  // Preset before any exit, so a disposed unit yields 0 and a throwing read leaves 0 behind.
  value = T{};
  if (!table) return;
  const LuaBind::Ref found = Lua::IndexedRead(table, name);
  if (!found) {
    throw LuaBind::Error("GetLuaVariable: \"" + name + "\" is nil; expected " + LuaBind::TypeName<T>(table.state()));
  }
  value = Lua::Convert<T>(found, "GetLuaVariable: \"" + name + "\"");
}

}  // namespace

void LuaUnit::GetLuaVariable(const std::string& varName, std::int32_t& value) const {
  ReadNumber(impl_->tableEnv, varName, value);
}
void LuaUnit::GetLuaVariable(const std::string& varName, float& value) const {
  ReadNumber(impl_->tableEnv, varName, value);
}
void LuaUnit::GetLuaVariable(const std::string& varName, std::int64_t& value) const {
  ReadNumber(impl_->tableEnv, varName, value);
}
void LuaUnit::GetLuaVariable(const std::string& varName, std::optional<std::string>& value) const {
  value = std::string();
  if (!live()) return;
  const LuaBind::Ref found = Lua::IndexedRead(impl_->tableEnv, varName);
  // "" means a disposed unit here, or a string that really is empty; nullopt means the name was
  // nil in a live one.
  value = found ? std::optional<std::string>(Lua::Convert<std::string>(found, "GetLuaVariable: \"" + varName + "\""))
                : std::nullopt;
}

namespace {

// The function under `name`, found with the indexing rules; an empty Ref when nothing is
// there. Anything else than a function is an error.
LuaBind::Ref FindFunction(const LuaBind::Ref& table, const std::string& name, const char* operation) {
  if (!table) return {};
  LuaBind::Ref found = Lua::IndexedRead(table, name);
  // The test is on the exact type, so a table made callable by "__call" is refused too.
  if (found && found.type() != LUA_TFUNCTION) {
    lua_State* L = table.state();
    LuaBind::detail::StackGuard guard(L);
    found.Push(L);
    throw LuaBind::Error(std::string(operation) + ": \"" + name + "\" is " + LuaBind::detail::DescribeValue(L, -1) +
                         ", not a function");
  }
  return found;
}

}  // namespace

bool LuaUnit::ExcLuaAction(const std::string& funcName) const {
  // `fn` holds its own reference, so the function outlives the call even if the script overwrites
  // its entry.
  const LuaBind::Ref fn = FindFunction(impl_->tableEnv, funcName, "ExcLuaAction");
  if (!fn) return false;
  fn.Call();
  return true;
}

bool LuaUnit::ExcLuaAction(const std::string& funcName, const std::string& jsonParam) const {
  const LuaBind::Ref fn = FindFunction(impl_->tableEnv, funcName, "ExcLuaAction");
  if (!fn) return false;
  fn.Call(jsonParam);
  return true;
}

std::string LuaUnit::ExcLuaFunc(const std::string& funcName, const std::string& jsonParam) const {
  const LuaBind::Ref fn = FindFunction(impl_->tableEnv, funcName, "ExcLuaFunc");
  if (!fn) return std::string();
  // Read as an optional so that a function returning nil gives "" instead of a conversion error.
  return fn.Call<std::optional<std::string>>(jsonParam).value_or(std::string());
}

void LuaUnit::DoString(std::string_view content, const std::string& chunkName) const {
  if (!live()) throw std::logic_error("LuaUnit: running \"" + chunkName + "\" in a disposed unit");
  LuaBind::RunChunk(impl_->tableEnv, content, chunkName);
}

void LuaUnit::Dispose() {
  // Drops only the host's reference: a table also stored as a global stays reachable from scripts.
  // `L` keeps its value, but its uses here sit behind live().
  impl_->tableEnv = LuaBind::Ref();
  dicLuaActions.clear();
  dicLuaFuncs.clear();
  dicLuaByteFuncs.clear();
}

}  // namespace Vorn::Exclude
