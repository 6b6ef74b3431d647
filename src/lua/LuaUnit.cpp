#include "lua/LuaUnit.h"

#include <stdexcept>
#include <utility>

#include "lua/EngineHandles.h"
#include "lua/LuaMgr.h"
#include "lua/LuaRead.h"
#include "lua/RegistrySlot.h"
#include "luabind/LuaBind.h"

namespace Vorn::Exclude {

struct LuaUnit::Delegates {
  std::map<std::string, LuaAction> actions;
  std::map<std::string, LuaFunc> funcs;
  std::map<std::string, LuaByteFunc> byteFuncs;
};

LuaUnit::LuaUnit() : table_(LUA_NOREF) {}

void LuaUnit::Open() {
  Lua::ReleaseSlot(life_.get(), table_);
  delegates_.reset();
  lua_State* L = LuaMgr::Inst().luaEnv();
  life_ = Lua::LifeOf(L);
  lua_newtable(L);
  table_ = Lua::TakeSlot(L);
}

LuaUnit::~LuaUnit() { Lua::ReleaseSlot(life_.get(), table_); }

std::unique_ptr<LuaUnit> LuaUnit::Builder() {
  std::unique_ptr<LuaUnit> unit(new LuaUnit());
  unit->Open();
  return unit;
}

LuaBind::Ref LuaUnit::Table() const { return Lua::RefToSlot(life_.get(), table_); }

bool LuaUnit::live() const { return table_ != LUA_NOREF && Lua::OpenState(life_.get()); }

lua_State* LuaUnit::PushTable() const {
  lua_State* L = table_ == LUA_NOREF ? nullptr : Lua::OpenState(life_.get());
  if (L) lua_rawgeti(L, LUA_REGISTRYINDEX, table_);
  return L;
}

LuaUnit::Delegates& LuaUnit::delegates() {
  if (!delegates_) delegates_ = std::make_unique<Delegates>();
  return *delegates_;
}

namespace {
template <class Map>
const Map& NoneYet() {
  static const Map none;
  return none;
}
}  // namespace

const std::map<std::string, LuaAction>& LuaUnit::dicLuaActions() const {
  return delegates_ ? delegates_->actions : NoneYet<std::map<std::string, LuaAction>>();
}
const std::map<std::string, LuaFunc>& LuaUnit::dicLuaFuncs() const {
  return delegates_ ? delegates_->funcs : NoneYet<std::map<std::string, LuaFunc>>();
}
const std::map<std::string, LuaByteFunc>& LuaUnit::dicLuaByteFuncs() const {
  return delegates_ ? delegates_->byteFuncs : NoneYet<std::map<std::string, LuaByteFunc>>();
}

// table[name] = value, raw; false when the unit has no table.
template <class T>
bool LuaUnit::RawSet(const std::string& name, T&& value) {
  lua_State* L = Lua::OpenState(life_.get());
  if (!L || table_ == LUA_NOREF) return false;
  LuaBind::detail::StackGuard guard(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, table_);
  lua_pushlstring(L, name.data(), name.size());
  LuaBind::Push(L, std::forward<T>(value));
  lua_rawset(L, -3);
  return true;
}

void LuaUnit::AddGlobal() {
  if (!live()) return;
  lua_State* L = Lua::OpenState(life_.get());
  LuaBind::detail::StackGuard guard(L);
  PushTable();
  LuaBind::FallBackToGlobals(L, -1);
}

bool LuaUnit::SetLuaAction(const std::string& funcName, LuaAction action) {
  if (!action || !RawSet(funcName, action)) return false;
  delegates().actions[funcName] = std::move(action);
  return true;
}

bool LuaUnit::SetLuaFunc(const std::string& funcName, LuaFunc func) {
  if (!func || !RawSet(funcName, func)) return false;
  delegates().funcs[funcName] = std::move(func);
  return true;
}

bool LuaUnit::SetLuaBFunc(const std::string& funcName, LuaByteFunc func) {
  if (!func || !RawSet(funcName, func)) return false;
  delegates().byteFuncs[funcName] = std::move(func);
  return true;
}

bool LuaUnit::SetLuaVariable(const std::string& varName, std::int32_t value) { return RawSet(varName, value); }
bool LuaUnit::SetLuaVariable(const std::string& varName, float value) { return RawSet(varName, value); }
bool LuaUnit::SetLuaVariable(const std::string& varName, std::int64_t value) { return RawSet(varName, value); }
bool LuaUnit::SetLuaVariable(const std::string& varName, std::string_view value) { return RawSet(varName, value); }
bool LuaUnit::SetLuaVariable(const std::string& varName, std::nullptr_t) {
  return RawSet(varName, std::optional<int>());
}
bool LuaUnit::SetLuaVariable(const std::string& varName,
                             std::shared_ptr<std::map<std::string, std::string>> dictionary) {
  return RawSet(varName, std::move(dictionary));
}

bool LuaUnit::SetLuaObject(const std::string& varName, Engine::Object* object) {
  if (!live()) return false;
  lua_State* L = Lua::OpenState(life_.get());
  LuaBind::detail::StackGuard guard(L);
  PushTable();
  lua_pushlstring(L, varName.data(), varName.size());
  PushEngineObject(L, object);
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
  ReadNumber(Table(), varName, value);
}
void LuaUnit::GetLuaVariable(const std::string& varName, float& value) const {
  ReadNumber(Table(), varName, value);
}
void LuaUnit::GetLuaVariable(const std::string& varName, std::int64_t& value) const {
  ReadNumber(Table(), varName, value);
}
void LuaUnit::GetLuaVariable(const std::string& varName, std::optional<std::string>& value) const {
  value = std::string();
  if (!live()) return;
  const LuaBind::Ref found = Lua::IndexedRead(Table(), varName);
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
  const LuaBind::Ref fn = FindFunction(Table(), funcName, "ExcLuaAction");
  if (!fn) return false;
  fn.Call();
  return true;
}

bool LuaUnit::ExcLuaAction(const std::string& funcName, const std::string& jsonParam) const {
  const LuaBind::Ref fn = FindFunction(Table(), funcName, "ExcLuaAction");
  if (!fn) return false;
  fn.Call(jsonParam);
  return true;
}

std::string LuaUnit::ExcLuaFunc(const std::string& funcName, const std::string& jsonParam) const {
  const LuaBind::Ref fn = FindFunction(Table(), funcName, "ExcLuaFunc");
  if (!fn) return std::string();
  return fn.Call<std::optional<std::string>>(jsonParam).value_or(std::string());
}

void LuaUnit::DoString(std::string_view content, const std::string& chunkName) const {
  if (!live()) throw std::logic_error("LuaUnit: running \"" + chunkName + "\" in a disposed unit");
  LuaBind::RunChunk(Table(), content, chunkName);
}

void LuaUnit::Dispose() {
  Lua::ReleaseSlot(life_.get(), table_);
  delegates_.reset();
}

}  // namespace Vorn::Exclude
