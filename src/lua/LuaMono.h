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
#include "lua/LuaUnit.h"
#include "luabind/Ref.h"

namespace Vorn {
namespace Exclude {
class TableMono;
}  // namespace Exclude

class LuaMono final : public Engine::Behaviour {
 public:
  // A text resource as the scene names it: its resource name and its text.
  struct TextResource {
    std::string name;
    std::string text;
  };

  // The fields only a scene sets, kept apart: a behaviour a script makes never has them.
  struct SceneSetup {
    std::optional<TextResource> luaAsset;
    std::string sLaunchFuncName;  // called once right after loading, unless blank
    std::vector<Exclude::Injection> injectionArray;
    std::vector<Engine::Ref<Exclude::TableMono>> tableArray;
  };

  LuaMono();
  ~LuaMono() override;

  // Set in the scene and by scripts; read at each call, so a change applies to the next one.
  // (These, the function slots and the unit come first: each frame reads them.)
  bool bUpdateState = false;
  bool bFixedUpdateState = false;
  bool bLatedUpdateState = false;

  // Set in the scene; this code never writes them.
  bool bAwake = false;    // load from luaAsset when the component is created
  bool bStart = false;    // load from luaAsset when the component starts
  bool bDisable = false;  // forward the disable call

  // Set by loading, never reset.
  bool bInit = false;     // a load has been attempted
  bool bLoadSuc = false;  // the chunk has been loaded and run

 private:
  // The lifecycle functions, by registry slot (LUA_NOREF when absent), in the state of the
  // unit (whose life record says whether it is still open).
  enum Function { kStart, kUpdate, kFixedUpdate, kLatedUpdate, kDisable, kFunctions };
  int functions_[kFunctions] = {LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF};
  bool hasUnit_ = false;
  Exclude::LuaUnit unit_;  // live only while hasUnit_

 public:
  // Set by LoadLua or by loading from luaAsset; also gives the chunk name "<name>.lua".
  std::string sGlobalName;

  // The scene's fields: Setup() makes them (empty) on first use; setup() is null until then.
  SceneSetup& Setup();
  const SceneSetup* setup() const { return setup_.get(); }

  const std::string& TheTableGlobalName() const { return sGlobalName; }

  // Sets the global name, then loads `fileContent` unless a load already succeeded. A missing
  // (nil) name or text counts as empty: the name is still set and the load stops quietly.
  void LoadLua(const std::optional<std::string>& filename, const std::optional<std::string>& fileContent);
  // Destroys this component's scene object 0.5 s of engine time later.
  void Delete();

  // The unit (null before loading and after destruction) and the lifecycle functions
  // (empty when absent; each call gives a new reference).
  Exclude::LuaUnit* Table() { return hasUnit_ ? &unit_ : nullptr; }
  const Exclude::LuaUnit* Table() const { return hasUnit_ ? &unit_ : nullptr; }
  LuaBind::Ref LuaStart() const { return FunctionRef(kStart); }
  LuaBind::Ref LuaUpdate() const { return FunctionRef(kUpdate); }
  LuaBind::Ref LuaFixedUpdate() const { return FunctionRef(kFixedUpdate); }
  LuaBind::Ref LuaLatedFixedUpdate() const { return FunctionRef(kLatedUpdate); }
  LuaBind::Ref LuaDisable() const { return FunctionRef(kDisable); }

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
  void FunctionsChanged();  // the per-frame passes follow the functions there are
  void Forget();
  LuaBind::Ref FunctionRef(Function which) const;
  void CallFunction(Function which);
  void CallPerFrame(Function which);  // from the engine's per-frame passes

  std::unique_ptr<SceneSetup> setup_;
};

}  // namespace Vorn
