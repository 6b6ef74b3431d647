#pragma once
// The process's one Lua environment, its loader list and the launch unit.
//
// Created on the first Inst() (normally while AppMgr is built, which then appends the
// default loader, so that loader comes first). Lives for the whole process. Main thread
// only, loaders included.
//
// This header needs no Lua headers: host code outside src/lua may use it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lua/LuaDelegates.h"
#include "lua/ScriptDeadline.h"

struct lua_State;
namespace LuaBind {
class State;
struct Chunk;
}

namespace Vorn {
namespace Exclude {
class LuaUnit;
}

class LuaMgr final {
 public:
  static LuaMgr& Inst();
  ~LuaMgr();

  // Runs on every Lua environment right after it is created, before any script: the host
  // sets it to make the scripting surface part of the environment (tests set only what
  // they need). Setting it when the environment already exists runs it on that one too.
  static void SetEnvironmentInstaller(std::function<void(lua_State*)> installer);

  // A time limit checked inside running scripts (lua/ScriptDeadline.h), on the environment
  // that exists and on any made later; an empty `passed` removes it. Main thread.
  static void SetScriptLimit(ScriptLimit limit);

  LuaBind::State& luaEnv() { return *rootEnv; }
  // The launch unit, or nullptr before CreateLaunchUnit.
  Exclude::LuaUnit* Unit() { return unit.get(); }

  // Once: builds the unit `name` (falling back to the globals for reads), stores it as the
  // global `name` and runs `content` in it as the chunk "<name>.lua". Later calls do
  // nothing. An error of the script propagates; the unit stays created and registered.
  void CreateLaunchUnit(const std::string& name, const std::string& content);

  // Store into the launch unit; it must exist (std::logic_error otherwise). An empty
  // delegate is ignored.
  void SetDelegate(const std::string& funcName, LuaAction action);
  void SetDelegate(const std::string& funcName, LuaFunc func);
  void SetDelegate(const std::string& funcName, LuaByteFunc func);
  void SetVariable(const std::string& varName, std::int32_t value);
  void SetVariable(const std::string& varName, float value);
  void SetVariable(const std::string& varName, const std::string& value);
  void SetVariable(const std::string& varName, std::int64_t value);

  // Appends the default loader: module path from AppMgr.LuaPath, the writable file when
  // listed, else the package file through the Android side, deciphered with the byte key
  // when "bloadluaDecrypt" is true.
  void DefalutLoader();
  // The default loader's text for a module name, or nullopt.
  std::optional<std::string> ReadLuaFile(const std::string& filename);

  // The loader list that `require` consults, in order, after the built-in modules.
  void SetPath(Loader call);
  void DelPath(const Loader& call);  // no-op when the list does not hold it
  void InsertPath(int index, Loader call);  // 0 = first; std::out_of_range outside 0..size
  void CleanWithPath();                 // removes every loader, the default one included
  const std::vector<Loader>& Loaders() const { return loaders_; }

  // True once `require name` has succeeded: package.loaded[name] is set.
  bool ModuleLoaded(const std::string& name);

  // The module path of a module name: every "." becomes "/" (".lua" is appended by the
  // caller).
  static std::string ParseLuaPath(const std::string& filepath);

 private:
  LuaMgr();
  // The default loader's read; `decipher` false gives the bytes as the file holds them.
  std::optional<std::vector<std::uint8_t>> ReadLuaStream(const std::string& filename, bool decipher = true);
  Exclude::LuaUnit& RequireUnit(const char* operation);
  // The first chunk a loader of the list gives for the module name `askAs`, named as the
  // loader left the name; nullopt when every loader passes.
  std::optional<LuaBind::Chunk> FindInLoaders(const std::string& askAs);

  std::unique_ptr<LuaBind::State> rootEnv;
  std::unique_ptr<Exclude::LuaUnit> unit;
  std::vector<Loader> loaders_;
};

}  // namespace Vorn
