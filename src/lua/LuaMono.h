#pragma once
// LuaMono: a behaviour whose behaviour is one Lua chunk, run in a unit of its own.
//
// Set up in the scene (a text resource and flags saying when to load it) or by a script
// that adds the component and calls LoadLua. Loading builds the unit ("this" = this
// component, "self" = the injected scene objects, one table per usable TableMono),
// registers the unit table as the global `sGlobalName` and runs the chunk there. The
// chunk's "OnStart", "OnUpdate", "OnFixedUpdate", "OnLatedUpdate" and "OnDisable" (or
// globals of those names) are then fixed for the component's life; the engine's calls are
// forwarded to them, gated by the flags.
//
// One load at most ever succeeds. A chunk that raises leaves the component loading for
// good: registered under its name, forwarding nothing. The engine's per-frame passes visit
// the component only for the per-frame functions it found (the flags are read at each
// call). Errors of the chunk, of the launch function and of the lifecycle functions
// propagate to the caller (the engine logs those of its own calls). Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Ref.h"
#include "lua/Injection.h"
#include "lua/LuaDelegates.h"
#include "luabind/Ref.h"

namespace Vorn {
namespace Exclude {
class LuaUnit;
class TableMono;
}  // namespace Exclude

class LuaMono final : public Engine::Behaviour {
 public:
  // A text resource as the scene names it: its resource name and its text.
  struct TextResource {
    std::string name;
    std::string text;
  };

  LuaMono();
  ~LuaMono() override;

  // Set in the scene and by scripts; read at each call, so a change applies to the next one.
  // (These and the per-frame functions come first: each frame reads them, so they share a
  // cache line with the engine's part of the object.)
  bool bUpdateState = false;
  bool bFixedUpdateState = false;
  bool bLatedUpdateState = false;

 private:
  // Beside each per-frame function, its registry slot and state, taken when the function
  // is set: a frame's call starts from them at once. Whether the state is still open is
  // read from stateOpen, one record that every LuaMono of the state shares (so it stays in
  // the cache), not from each function's own.
  int updateSlot = LUA_NOREF;
  lua_State* updateState = nullptr;
  LuaBind::Ref stateOpen;
  LuaBind::Ref luaUpdate;
  int fixedUpdateSlot = LUA_NOREF;
  lua_State* fixedUpdateState = nullptr;
  LuaBind::Ref luaFixedUpdate;
  int latedUpdateSlot = LUA_NOREF;
  lua_State* latedUpdateState = nullptr;
  LuaBind::Ref luaLatedFixedUpdate;

 public:
  // Set by LoadLua or by loading from luaAsset; also gives the chunk name "<name>.lua".
  std::string sGlobalName;

  // Set in the scene; this code never writes them.
  std::optional<TextResource> luaAsset;
  std::string sLaunchFuncName;  // called once right after loading, unless blank
  bool bAwake = false;          // load from luaAsset when the component is created
  bool bStart = false;          // load from luaAsset when the component starts
  bool bDisable = false;        // forward the disable call
  std::vector<Exclude::Injection> injectionArray;
  std::vector<Engine::Ref<Exclude::TableMono>> tableArray;

  // Set by loading, never reset.
  bool bInit = false;     // a load has been attempted
  bool bLoadSuc = false;  // the chunk has been loaded and run

  const std::string& TheTableGlobalName() const { return sGlobalName; }

  // Sets the global name, then loads `fileContent` unless a load already succeeded. A missing
  // (nil) name or text counts as empty: the name is still set and the load stops quietly.
  void LoadLua(const std::optional<std::string>& filename, const std::optional<std::string>& fileContent);
  // Destroys this component's scene object 0.5 s of engine time later.
  void Delete();

  // The unit (null before loading and after destruction) and the lifecycle functions
  // (empty when absent).
  Exclude::LuaUnit* Table() const { return luaUnit.get(); }
  const LuaBind::Ref& LuaStart() const { return luaStart; }
  const LuaBind::Ref& LuaUpdate() const { return luaUpdate; }
  const LuaBind::Ref& LuaFixedUpdate() const { return luaFixedUpdate; }
  const LuaBind::Ref& LuaLatedFixedUpdate() const { return luaLatedFixedUpdate; }
  const LuaBind::Ref& LuaDisable() const { return luaDisable; }

  // Forwarded to the unit; with no unit: false, a preset out value, or "".
  bool SetLuaBFunc(const std::string& funcName, LuaByteFunc func);
  bool SetLuaFunc(const std::string& funcName, LuaFunc func);
  bool SetLuaAction(const std::string& funcName, LuaAction action);
  bool SetLuaVariable(const std::string& varName, std::int32_t value);
  bool SetLuaVariable(const std::string& varName, float value);
  bool SetLuaVariable(const std::string& varName, const std::string& value);
  bool SetLuaVariable(const std::string& varName, std::int64_t value);
  void GetLuaVariable(const std::string& varName, std::int32_t& value) const;
  void GetLuaVariable(const std::string& varName, float& value) const;
  void GetLuaVariable(const std::string& varName, std::optional<std::string>& value) const;
  void GetLuaVariable(const std::string& varName, std::int64_t& value) const;
  bool ExcLuaAction(const std::string& funcName) const;
  bool ExcLuaAction(const std::string& funcName, const std::string& jsonParam) const;
  std::string ExcLuaFunc(const std::string& funcName, const std::string& jsonParam) const;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void Init();                               // from luaAsset
  void Init(const std::string& sluaContent);  // the load itself
  void BuildUnit();
  void ReadLifecycleFunctions();
  void FunctionsChanged();  // the per-frame passes and slots follow the functions there are
  void Forget();

  std::unique_ptr<Exclude::LuaUnit> luaUnit;
  LuaBind::Ref luaStart;
  LuaBind::Ref luaDisable;
};

}  // namespace Vorn
