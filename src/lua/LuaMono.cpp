#include "lua/LuaMono.h"

#include <string_view>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "lua/EngineHandles.h"
#include "lua/LuaMgr.h"
#include "lua/LuaRead.h"
#include "lua/LuaUnit.h"
#include "lua/RegistrySlot.h"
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

LuaMono::SceneSetup& LuaMono::Setup() {
  if (!setup_) setup_ = std::make_unique<SceneSetup>();
  return *setup_;
}

void LuaMono::Init() {
  const std::optional<TextResource>* asset = setup_ ? &setup_->luaAsset : nullptr;
  sGlobalName = asset && *asset ? (*asset)->name : std::string();
  Init(asset && *asset ? (*asset)->text : std::string());
}

void LuaMono::Init(const std::string& sluaContent) {
  if (sluaContent.empty() || sGlobalName.empty() || bInit) return;
  bInit = true;
  BuildUnit();
  // The chunk may replace sGlobalName (this:LoadLua inside it); the chunk keeps its name.
  const std::string name = sGlobalName;
  unit_.DoString(sluaContent, "@" + name + ".lua");
  ReadLifecycleFunctions();
  bLoadSuc = true;
  if (setup_ && !Utf::TrimWhiteSpace(setup_->sLaunchFuncName).empty() && hasUnit_) {
    // A copy: the launch function may change the scene's fields.
    const std::string launch = setup_->sLaunchFuncName;
    unit_.ExcLuaAction(launch);
  }
}

void LuaMono::BuildUnit() {
  unit_.Open();
  hasUnit_ = true;
  unit_.AddGlobal();
  unit_.SetLuaObject("this", this);

  static const std::vector<Exclude::Injection> kNoInjections;
  static const std::vector<Engine::Ref<Exclude::TableMono>> kNoTables;
  const auto& injectionArray = setup_ ? setup_->injectionArray : kNoInjections;
  const auto& tableArray = setup_ ? setup_->tableArray : kNoTables;

  const LuaBind::Ref unit = unit_.Table();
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
  const LuaBind::Ref unit = unit_.Table();
  static constexpr const char* kNames[kFunctions] = {"OnStart", "OnUpdate", "OnFixedUpdate", "OnLatedUpdate",
                                                     "OnDisable"};
  try {
    for (int k = 0; k < kFunctions; ++k) {
      LuaBind::Ref found = LifecycleFunction(unit, kNames[k], sGlobalName);
      lua_State* L = found.state();
      if (!L) continue;
      found.Push(L);
      functions_[k] = Lua::TakeSlot(L);
    }
  } catch (...) {
    FunctionsChanged();  // the functions read before the failing one are forwarded all the same
    throw;
  }
  FunctionsChanged();
}

void LuaMono::FunctionsChanged() {
  const auto has = [this](Function k) { return functions_[k] != LUA_NOREF; };
  SetPerFrameCalls((has(kFixedUpdate) ? kCallsFixedUpdate : 0u) | (has(kUpdate) ? kCallsUpdate : 0u) |
                   (has(kLatedUpdate) ? kCallsLateUpdate : 0u));
}

LuaBind::Ref LuaMono::FunctionRef(Function which) const {
  return Lua::RefToSlot(unit_.life_.get(), functions_[which]);
}

void LuaMono::Forget() {
  for (int& slot : functions_) Lua::ReleaseSlot(unit_.life_.get(), slot);
  if (hasUnit_) {
    hasUnit_ = false;
    unit_.Dispose();
  }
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

// Room for the function on the stack: every frame of the stack has room for LUA_MINSTACK
// values, so only a fuller one is asked for more.
void EnsureRoomForCall(lua_State* L) {
  if (lua_gettop(L) >= LUA_MINSTACK && !lua_checkstack(L, 1)) {
    throw LuaBind::Error("LuaMono: Lua stack overflow calling a lifecycle function");
  }
}

// The call of a lifecycle function, leaner than Ref::Call: the engine calls from its loop on
// the main thread with the stack balanced, so only the liveness of the state and one free
// slot are checked. Nothing when the state is closed; a Lua error arrives as
// LuaBind::Error.
inline void CallLifecycle(lua_State* L, int slot) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) ThrowLifecycleError(L);
}

// The state and pass in which the stack last had room. The calls of one pass leave the
// stack as they found it (a call pops what it pushed, an error included), so the first
// per-frame call of a pass checks the room for all of them.
struct CheckedRoom {
  lua_State* state = nullptr;
  std::uint64_t pass = 0;
};
CheckedRoom checkedRoom;

}  // namespace

// The slot is read first: a behaviour without the function (or without a unit) stops there.
inline void LuaMono::CallFunction(Function which) {
  const int slot = functions_[which];
  if (slot == LUA_NOREF) return;
  lua_State* L = Lua::OpenState(unit_.life_.get());
  if (!L) return;
  EnsureRoomForCall(L);
  CallLifecycle(L, slot);
}

inline void LuaMono::CallPerFrame(Function which) {
  const int slot = functions_[which];
  if (slot == LUA_NOREF) return;
  lua_State* L = Lua::OpenState(unit_.life_.get());
  if (!L) return;
  const std::uint64_t pass = perFramePass();
  if (checkedRoom.pass != pass || checkedRoom.state != L) {
    EnsureRoomForCall(L);
    checkedRoom = {L, pass};
  }
  CallLifecycle(L, slot);
}

void LuaMono::Start() {
  if (bStart) Init();
  CallFunction(kStart);
}

void LuaMono::Update() {
  if (bUpdateState) CallPerFrame(kUpdate);
}

void LuaMono::FixedUpdate() {
  if (bFixedUpdateState) CallPerFrame(kFixedUpdate);
}

void LuaMono::LateUpdate() {
  if (bLatedUpdateState) CallPerFrame(kLatedUpdate);
}

void LuaMono::OnDisable() {
  if (bDisable) CallFunction(kDisable);
}

void LuaMono::OnDestroy() {
  Engine::Debug::Log("销毁了这个 LuaMono");
  Forget();
}

// ---- forwarding to the unit ----------------------------------------------------------------

bool LuaMono::SetLuaBFunc(const std::string& funcName, LuaByteFunc func) {
  return hasUnit_ && unit_.SetLuaBFunc(funcName, std::move(func));
}
bool LuaMono::SetLuaFunc(const std::string& funcName, LuaFunc func) {
  return hasUnit_ && unit_.SetLuaFunc(funcName, std::move(func));
}
bool LuaMono::SetLuaAction(const std::string& funcName, LuaAction action) {
  return hasUnit_ && unit_.SetLuaAction(funcName, std::move(action));
}
bool LuaMono::SetLuaVariable(const std::string& varName, std::int32_t value) {
  return hasUnit_ && unit_.SetLuaVariable(varName, value);
}
bool LuaMono::SetLuaVariable(const std::string& varName, float value) {
  return hasUnit_ && unit_.SetLuaVariable(varName, value);
}
bool LuaMono::SetLuaVariable(const std::string& varName, const std::string& value) {
  return hasUnit_ && unit_.SetLuaVariable(varName, std::string_view(value));
}
bool LuaMono::SetLuaVariable(const std::string& varName, std::int64_t value) {
  return hasUnit_ && unit_.SetLuaVariable(varName, value);
}

void LuaMono::GetLuaVariable(const std::string& varName, std::int32_t& value) const {
  value = 0;
  if (hasUnit_) unit_.GetLuaVariable(varName, value);
}
void LuaMono::GetLuaVariable(const std::string& varName, float& value) const {
  value = 0;
  if (hasUnit_) unit_.GetLuaVariable(varName, value);
}
void LuaMono::GetLuaVariable(const std::string& varName, std::optional<std::string>& value) const {
  value = std::string();
  if (hasUnit_) unit_.GetLuaVariable(varName, value);
}
void LuaMono::GetLuaVariable(const std::string& varName, std::int64_t& value) const {
  value = 0;
  if (hasUnit_) unit_.GetLuaVariable(varName, value);
}

bool LuaMono::ExcLuaAction(const std::string& funcName) const { return hasUnit_ && unit_.ExcLuaAction(funcName); }
bool LuaMono::ExcLuaAction(const std::string& funcName, const std::string& jsonParam) const {
  return hasUnit_ && unit_.ExcLuaAction(funcName, jsonParam);
}
std::string LuaMono::ExcLuaFunc(const std::string& funcName, const std::string& jsonParam) const {
  return hasUnit_ ? unit_.ExcLuaFunc(funcName, jsonParam) : std::string();
}

}  // namespace Vorn
