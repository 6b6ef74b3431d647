#include "lua/LuaMono.h"

#include <string_view>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "lua/EngineHandles.h"
#include "lua/LuaMgr.h"
#include "lua/LuaRead.h"
#include "lua/LuaUnit.h"
#include "lua/TableMono.h"
#include "luabind/LuaBind.h"
#include "util/Utf.h"

namespace Vorn {
namespace {

// Names are counted in the units scripts count in, so "按钮" is two characters.
constexpr std::size_t kShortestInjectionName = 3;

// Stores each usable injection into the table on top of the stack: a name of at least
// three characters and an object that still exists. The rest is skipped silently.
void AddInjections(lua_State* L, const std::vector<Exclude::Injection>& injections) {
  for (const Exclude::Injection& injection : injections) {
    Engine::GameObject* object = injection.value.Get();
    if (!object || Utf::Utf16Length(injection.name) < kShortestInjectionName) continue;
    lua_pushlstring(L, injection.name.data(), injection.name.size());
    PushEngineObject(L, object);
    lua_rawset(L, -3);
  }
}

// The function under `name` in the unit, found with the indexing rules (so a global of
// that name stands in for one the chunk did not define); empty when there is none.
LuaBind::Ref LifecycleFunction(const LuaBind::Ref& unit, std::string_view name, const std::string& owner) {
  LuaBind::Ref found = Lua::IndexedRead(unit, name);
  if (found && found.type() != LUA_TFUNCTION) {
    lua_State* L = unit.state();
    LuaBind::detail::StackGuard guard(L);
    found.Push(L);
    throw LuaBind::Error("LuaMono \"" + owner + "\": \"" + std::string(name) + "\" is " +
                         LuaBind::detail::DescribeValue(L, -1) + ", not a function");
  }
  return found;
}

}  // namespace

// Nothing to call per frame until a load finds the functions.
LuaMono::LuaMono() { SetPerFrameCalls(0); }

// Components the engine never woke (and script-owned ones) end here without OnDestroy; the
// host's references go with them all the same.
LuaMono::~LuaMono() { Forget(); }

void LuaMono::LoadLua(const std::optional<std::string>& filename, const std::optional<std::string>& fileContent) {
  static const std::string kNone;
  sGlobalName = filename.value_or(kNone);
  if (!bLoadSuc) Init(fileContent ? *fileContent : kNone);
}

void LuaMono::Delete() {
  Engine::GameObject* object = gameObject();
  if (!object) {
    Engine::Debug::LogWarning("LuaMono.Delete: \"" + sGlobalName + "\" is on no scene object; nothing to destroy");
    return;
  }
  Engine::Destroy(object, 0.5);
}

void LuaMono::Init() {
  sGlobalName = luaAsset ? luaAsset->name : std::string();
  Init(luaAsset ? luaAsset->text : std::string());
}

void LuaMono::Init(const std::string& sluaContent) {
  if (sluaContent.empty() || sGlobalName.empty() || bInit) return;
  bInit = true;
  BuildUnit();
  // The chunk may replace sGlobalName (this:LoadLua inside it); the chunk keeps its name.
  const std::string name = sGlobalName;
  luaUnit->DoString(sluaContent, "@" + name + ".lua");
  ReadLifecycleFunctions();
  bLoadSuc = true;
  if (!Utf::TrimWhiteSpace(sLaunchFuncName).empty() && luaUnit) luaUnit->ExcLuaAction(sLaunchFuncName);
}

void LuaMono::BuildUnit() {
  luaUnit = Exclude::LuaUnit::Builder();
  luaUnit->AddGlobal();
  luaUnit->SetLuaObject("this", this);

  const LuaBind::Ref& unit = luaUnit->Table();
  lua_State* L = unit.state();
  LuaBind::detail::StackGuard guard(L);
  unit.Push(L);
  const int unitIndex = lua_gettop(L);

  lua_pushliteral(L, "self");  // even when empty
  lua_createtable(L, 0, static_cast<int>(injectionArray.size()));
  AddInjections(L, injectionArray);
  lua_rawset(L, unitIndex);

  for (const Engine::Ref<Exclude::TableMono>& handle : tableArray) {
    Exclude::TableMono* group = handle.Get();
    if (!group || group->tableName.empty() || group->InjArray.empty()) continue;
    lua_pushlstring(L, group->tableName.data(), group->tableName.size());
    lua_createtable(L, 0, static_cast<int>(group->InjArray.size()) + 1);
    lua_pushliteral(L, "this");
    PushEngineObject(L, group->gameObject());
    lua_rawset(L, -3);
    AddInjections(L, group->InjArray);
    lua_rawset(L, unitIndex);
  }

  // A table registered earlier under the same name is replaced.
  LuaBind::SetGlobal(L, sGlobalName, unit);
}

void LuaMono::ReadLifecycleFunctions() {
  const LuaBind::Ref& unit = luaUnit->Table();
  try {
    luaStart = LifecycleFunction(unit, "OnStart", sGlobalName);
    luaUpdate = LifecycleFunction(unit, "OnUpdate", sGlobalName);
    luaFixedUpdate = LifecycleFunction(unit, "OnFixedUpdate", sGlobalName);
    luaLatedFixedUpdate = LifecycleFunction(unit, "OnLatedUpdate", sGlobalName);
    luaDisable = LifecycleFunction(unit, "OnDisable", sGlobalName);
  } catch (...) {
    FunctionsChanged();  // the functions read before the failing one are forwarded all the same
    throw;
  }
  FunctionsChanged();
}

namespace {

// A Ref that every LuaMono of the state L shares: one record, so checking it each frame stays
// in the cache. It reads as closed once L is.
const LuaBind::Ref& SharedStateRef(lua_State* L) {
  static LuaBind::Ref shared;
  if (shared.state() != L) {
    lua_pushglobaltable(L);
    shared = LuaBind::Ref::Pop(L);
  }
  return shared;
}

}  // namespace

void LuaMono::FunctionsChanged() {
  const auto slotOf = [](const LuaBind::Ref& fn, int& slot, lua_State*& state) {
    state = fn.state();
    slot = state ? fn.id() : LUA_NOREF;
  };
  slotOf(luaUpdate, updateSlot, updateState);
  slotOf(luaFixedUpdate, fixedUpdateSlot, fixedUpdateState);
  slotOf(luaLatedFixedUpdate, latedUpdateSlot, latedUpdateState);
  lua_State* L = updateState ? updateState : fixedUpdateState ? fixedUpdateState : latedUpdateState;
  stateOpen = L ? SharedStateRef(L) : LuaBind::Ref();
  SetPerFrameCalls((luaFixedUpdate ? kCallsFixedUpdate : 0u) | (luaUpdate ? kCallsUpdate : 0u) |
                   (luaLatedFixedUpdate ? kCallsLateUpdate : 0u));
}

void LuaMono::Forget() {
  if (luaUnit) {
    luaUnit->Dispose();
    luaUnit.reset();
  }
  luaStart = {};
  luaUpdate = {};
  luaFixedUpdate = {};
  luaLatedFixedUpdate = {};
  luaDisable = {};
  FunctionsChanged();
}

// ---- lifecycle ---------------------------------------------------------------------------

void LuaMono::Awake() {
  if (bAwake) Init();
}

namespace {

int RaiseArgument(lua_State* L) { return lua_error(L); }

// The error value of a failed call is on top: raised again inside the binding's protected
// call, it becomes the same LuaBind::Error as from any other call into Lua.
[[noreturn, gnu::noinline, gnu::cold]] void ThrowLifecycleError(lua_State* L) {
  if (!lua_checkstack(L, 1)) {
    lua_pop(L, 1);
    throw LuaBind::Error("LuaMono: Lua stack overflow reporting an error of a lifecycle function");
  }
  lua_pushcfunction(L, RaiseArgument);
  lua_insert(L, -2);
  LuaBind::detail::ProtectedCall(L, 1, 0);
  throw LuaBind::Error("LuaMono: a lifecycle function failed");  // not reached: the call raised
}

// The per-frame call of a lifecycle function, leaner than Ref::Call: the engine calls from
// its loop on the main thread with the stack balanced, so only the liveness of the state
// and one free slot are checked. Nothing when the function is absent or the state closed;
// a Lua error arrives as LuaBind::Error.
// `L` and `slot` as read when the function was set (null and LUA_NOREF when absent); the
// call goes ahead only while `open` says their state is still open.
void CallLifecycle(const LuaBind::Ref& open, lua_State* L, int slot) {
  if (!L || !open.state()) return;
  // Every frame of the stack has room for LUA_MINSTACK values; only a fuller one is asked.
  if (lua_gettop(L) >= LUA_MINSTACK && !lua_checkstack(L, 1)) {
    throw LuaBind::Error("LuaMono: Lua stack overflow calling a lifecycle function");
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) ThrowLifecycleError(L);
}

void CallLifecycle(const LuaBind::Ref& fn) {
  if (lua_State* L = fn.state()) CallLifecycle(fn, L, fn.id());  // absent, or its state closed
}

}  // namespace

void LuaMono::Start() {
  if (bStart) Init();
  CallLifecycle(luaStart);
}

void LuaMono::Update() {
  if (bUpdateState) CallLifecycle(stateOpen, updateState, updateSlot);
}

void LuaMono::FixedUpdate() {
  if (bFixedUpdateState) CallLifecycle(stateOpen, fixedUpdateState, fixedUpdateSlot);
}

void LuaMono::LateUpdate() {
  if (bLatedUpdateState) CallLifecycle(stateOpen, latedUpdateState, latedUpdateSlot);
}

void LuaMono::OnDisable() {
  if (bDisable) CallLifecycle(luaDisable);
}

void LuaMono::OnDestroy() {
  Engine::Debug::Log("销毁了这个 LuaMono");
  Forget();
}

// ---- forwarding to the unit ----------------------------------------------------------------

bool LuaMono::SetLuaBFunc(const std::string& funcName, LuaByteFunc func) {
  return luaUnit && luaUnit->SetLuaBFunc(funcName, std::move(func));
}
bool LuaMono::SetLuaFunc(const std::string& funcName, LuaFunc func) {
  return luaUnit && luaUnit->SetLuaFunc(funcName, std::move(func));
}
bool LuaMono::SetLuaAction(const std::string& funcName, LuaAction action) {
  return luaUnit && luaUnit->SetLuaAction(funcName, std::move(action));
}
bool LuaMono::SetLuaVariable(const std::string& varName, std::int32_t value) {
  return luaUnit && luaUnit->SetLuaVariable(varName, value);
}
bool LuaMono::SetLuaVariable(const std::string& varName, float value) {
  return luaUnit && luaUnit->SetLuaVariable(varName, value);
}
bool LuaMono::SetLuaVariable(const std::string& varName, const std::string& value) {
  return luaUnit && luaUnit->SetLuaVariable(varName, std::string_view(value));
}
bool LuaMono::SetLuaVariable(const std::string& varName, std::int64_t value) {
  return luaUnit && luaUnit->SetLuaVariable(varName, value);
}

void LuaMono::GetLuaVariable(const std::string& varName, std::int32_t& value) const {
  value = 0;
  if (luaUnit) luaUnit->GetLuaVariable(varName, value);
}
void LuaMono::GetLuaVariable(const std::string& varName, float& value) const {
  value = 0;
  if (luaUnit) luaUnit->GetLuaVariable(varName, value);
}
void LuaMono::GetLuaVariable(const std::string& varName, std::optional<std::string>& value) const {
  value = std::string();
  if (luaUnit) luaUnit->GetLuaVariable(varName, value);
}
void LuaMono::GetLuaVariable(const std::string& varName, std::int64_t& value) const {
  value = 0;
  if (luaUnit) luaUnit->GetLuaVariable(varName, value);
}

bool LuaMono::ExcLuaAction(const std::string& funcName) const { return luaUnit && luaUnit->ExcLuaAction(funcName); }
bool LuaMono::ExcLuaAction(const std::string& funcName, const std::string& jsonParam) const {
  return luaUnit && luaUnit->ExcLuaAction(funcName, jsonParam);
}
std::string LuaMono::ExcLuaFunc(const std::string& funcName, const std::string& jsonParam) const {
  return luaUnit ? luaUnit->ExcLuaFunc(funcName, jsonParam) : std::string();
}

}  // namespace Vorn
