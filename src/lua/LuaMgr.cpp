#include "lua/LuaMgr.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "bridge/GameHelperBridge.h"
#include "core/AppMgr.h"
#include "core/ProcessState.h"
#include "engine/Debug.h"
#include "lua/LuaLoaders.h"
#include "lua/LuaUnit.h"
#include "luabind/LuaBind.h"
#include "util/cipher/Interpreter.h"

namespace Vorn {
namespace {

std::unique_ptr<LuaMgr>& Instance() {
  static std::unique_ptr<LuaMgr> instance;
  return instance;
}

std::function<void(lua_State*)>& Installer() {
  static std::function<void(lua_State*)> installer;
  return installer;
}

ScriptLimit& Limit() {
  static ScriptLimit limit;
  return limit;
}

// The default loader's identity in the loader list.
constexpr char kDefaultLoader = 0;

// Position of the host's searcher in package.searchers: right after the preload searcher
// (the built-in modules), before the file searchers of the standard library.
constexpr int kHostSearcherPosition = 2;

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// print writes one engine log line (its arguments through tostring, tab-separated), so the
// log tools and the console see script output like any other message.
void RoutePrintToEngineLog(lua_State* L) {
  static constexpr std::string_view kPrint = R"(
    local log, select, tostring, concat = ...
    print = function(...)
      local parts = {}
      for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
      log(concat(parts, '\t'))
    end
  )";
  LuaBind::LoadChunk(L, kPrint, "=print");
  const LuaBind::Ref install = LuaBind::Ref::Pop(L);
  const auto select = LuaBind::GetGlobal<LuaBind::Ref>(L, "select");
  const auto tostring = LuaBind::GetGlobal<LuaBind::Ref>(L, "tostring");
  const auto concat = LuaBind::GetGlobal<LuaBind::Ref>(L, "table").Get<LuaBind::Ref>("concat");
  install.Call(std::function<void(const std::string&)>([](const std::string& line) { Engine::Debug::Log(line); }),
               select, tostring, concat);
}

// With package.path (or cpath) empty, the standard file searchers would add "no file ''"
// to every failed require; they stay in place, but say nothing while their path is empty.
void QuietEmptyPathSearchers(lua_State* L) {
  static constexpr std::string_view kQuiet = R"(
    local searchers, package = ...
    for i = 2, #searchers do
      local search, field = searchers[i], i == 2 and 'path' or 'cpath'
      searchers[i] = function(name, ...)
        if package[field] == '' then return nil end
        return search(name, ...)
      end
    end
  )";
  LuaBind::LoadChunk(L, kQuiet, "=searchers");
  const LuaBind::Ref install = LuaBind::Ref::Pop(L);
  const auto package = LuaBind::GetGlobal<LuaBind::Ref>(L, "package");
  install.Call(package.Get<LuaBind::Ref>("searchers"), package);
}

}  // namespace

LuaMgr& LuaMgr::Inst() {
  auto& instance = Instance();
  if (!instance) {
    instance.reset(new LuaMgr());
    RegisterProcessReset([] { Instance().reset(); });
    if (Limit().passed) ScriptDeadline::Install(*instance->rootEnv, Limit());
    if (const auto& install = Installer()) install(*instance->rootEnv);
  }
  return *instance;
}

void LuaMgr::SetScriptLimit(ScriptLimit limit) {
  Limit() = std::move(limit);
  if (Instance()) ScriptDeadline::Install(*Instance()->rootEnv, Limit());
}

void LuaMgr::SetEnvironmentInstaller(std::function<void(lua_State*)> installer) {
  Installer() = std::move(installer);
  if (Instance() && Installer()) Installer()(*Instance()->rootEnv);
}

LuaMgr::LuaMgr() : rootEnv(std::make_unique<LuaBind::State>()) {
  lua_State* L = *rootEnv;
  // Scripts come from the loader list only: the standard file searchers stay in place as
  // the fallback but search no folder, so a stray file next to the player (or a native
  // library) is never loaded by a require.
  const auto package = LuaBind::GetGlobal<LuaBind::Ref>(L, "package");
  package.Set("path", "");
  package.Set("cpath", "");
  QuietEmptyPathSearchers(L);
  RoutePrintToEngineLog(L);

  LuaBind::InsertSearcher(
      L, kHostSearcherPosition, [this](const std::string& module) { return FindInLoaders(module); },
      "the host loaders",
      [this](const std::string& module) { return Lua::DescribeMissingModule(module, loaders_); });
  // A folder module: "a.b" as a/b/init.lua, asked of the same loaders as "a.b.init", so it
  // is read where they read (the outside list, the package, deciphering, a script folder
  // in front). Only after every loader passed on "a.b" itself.
  LuaBind::InsertSearcher(
      L, kHostSearcherPosition + 1,
      [this](const std::string& module) { return FindInLoaders(Lua::FolderModuleName(module)); },
      "the host loaders (as a folder module)",
      [this](const std::string& module) { return Lua::DescribeMissingFolderModule(module, loaders_); });
}

LuaMgr::~LuaMgr() {
  // Host references into the state go before the state itself.
  loaders_.clear();
  unit.reset();
}

std::optional<LuaBind::Chunk> LuaMgr::FindInLoaders(const std::string& askAs) {
  // A loader may change the list (a script loader calling SetPath); walk a copy.
  const std::vector<Loader> loaders = loaders_;
  for (const Loader& loader : loaders) {
    std::string name = askAs;
    auto bytes = loader(name);
    if (!bytes) continue;
    LuaBind::Chunk chunk{std::string(bytes->begin(), bytes->end()), "@" + name};
    if (loader.identity() == &kDefaultLoader) {
      // Only on a compile error: read the file again as stored and see whether it was
      // plain text that deciphering garbled, or enciphered bytes read as text.
      chunk.explainLoadError = [this, askAs](const std::string&) {
        AppMgr& app = AppMgr::Inst();
        const auto stored = ReadLuaStream(askAs, false);
        if (!stored) return std::string();
        if (!app.GetAppBoolDefinition("bloadluaDecrypt")) {
          return Lua::ExplainEncipheredLoadError(askAs, *stored, *app.ByteKey());
        }
        return Lua::ExplainDecipheredLoadError(askAs, *stored);
      };
    }
    return chunk;
  }
  return std::nullopt;
}

void LuaMgr::CreateLaunchUnit(const std::string& name, const std::string& content) {
  if (unit) return;
  unit = Exclude::LuaUnit::Builder();
  unit->AddGlobal();
  LuaBind::SetGlobal(*rootEnv, name, unit->Table());
  unit->DoString(content, "@" + name + ".lua");
}

Exclude::LuaUnit& LuaMgr::RequireUnit(const char* operation) {
  if (!unit) throw std::logic_error(std::string("LuaMgr.") + operation + ": the launch unit does not exist yet");
  return *unit;
}

void LuaMgr::SetDelegate(const std::string& funcName, LuaAction action) {
  if (action) RequireUnit("SetDelegate").SetLuaAction(funcName, std::move(action));
}
void LuaMgr::SetDelegate(const std::string& funcName, LuaFunc func) {
  if (func) RequireUnit("SetDelegate").SetLuaFunc(funcName, std::move(func));
}
void LuaMgr::SetDelegate(const std::string& funcName, LuaByteFunc func) {
  if (func) RequireUnit("SetDelegate").SetLuaBFunc(funcName, std::move(func));
}

void LuaMgr::SetVariable(const std::string& varName, std::int32_t value) {
  RequireUnit("SetVariable").SetLuaVariable(varName, value);
}
void LuaMgr::SetVariable(const std::string& varName, float value) {
  RequireUnit("SetVariable").SetLuaVariable(varName, value);
}
void LuaMgr::SetVariable(const std::string& varName, const std::string& value) {
  RequireUnit("SetVariable").SetLuaVariable(varName, std::string_view(value));
}
void LuaMgr::SetVariable(const std::string& varName, std::int64_t value) {
  RequireUnit("SetVariable").SetLuaVariable(varName, value);
}

void LuaMgr::DefalutLoader() {
  loaders_.emplace_back([this](std::string& name) { return ReadLuaStream(name); }, &kDefaultLoader,
                        [](const std::string& name) { return "the default loader: " + Lua::DescribeDefaultLoaderMiss(name); });
}

std::optional<std::string> LuaMgr::ReadLuaFile(const std::string& filename) {
  auto bytes = ReadLuaStream(filename);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void LuaMgr::SetPath(Loader call) {
  if (!call) throw std::invalid_argument("SetPath: the loader is empty");
  loaders_.push_back(std::move(call));
}

void LuaMgr::DelPath(const Loader& call) {
  for (auto it = loaders_.begin(); it != loaders_.end(); ++it) {
    if (it->SameAs(call)) {
      loaders_.erase(it);
      return;
    }
  }
}

void LuaMgr::InsertPath(int index, Loader call) {
  if (index < 0 || static_cast<std::size_t>(index) > loaders_.size()) {
    throw std::out_of_range("InsertPath: index " + std::to_string(index) + " is outside 0.." +
                            std::to_string(loaders_.size()));
  }
  if (!call) throw std::invalid_argument("InsertPath: the loader is empty");
  loaders_.insert(loaders_.begin() + index, std::move(call));
}

void LuaMgr::CleanWithPath() { loaders_.clear(); }

bool LuaMgr::ModuleLoaded(const std::string& name) {
  lua_State* L = *rootEnv;
  const int top = lua_gettop(L);
  bool loaded = false;
  if (lua_getglobal(L, "package") == LUA_TTABLE && lua_getfield(L, -1, "loaded") == LUA_TTABLE) {
    loaded = lua_getfield(L, -1, name.c_str()) != LUA_TNIL;
  }
  lua_settop(L, top);
  return loaded;
}

std::string LuaMgr::ParseLuaPath(const std::string& filepath) {
  std::string out = filepath;
  for (char& c : out) {
    if (c == '.') c = '/';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> LuaMgr::ReadLuaStream(const std::string& filename, bool decipher) {
  // Every failure is "not found": require then tries the next loader.
  try {
    AppMgr& app = AppMgr::Inst();
    std::string path;
    std::optional<std::vector<std::uint8_t>> bytes;
    // The outside list alone decides where the file is read.
    if (app.LuaPath(ParseLuaPath(filename) + ".lua", path)) {
      bytes = ReadFileBytes(path);
      if (!bytes) {
        Engine::Debug::LogWarning("LuaMgr: module \"" + filename + "\" is in the outside list, but \"" + path +
                                  "\" cannot be read; the package copy is not used (a fresh writable data "
                                  "directory downloads it again)");
      }
    } else {
      bytes = Exclude::GameHelperBridge::AndroidCall<std::vector<std::uint8_t>>("NSReadAssetFileByByte", {path});
    }
    if (bytes && decipher && app.GetAppBoolDefinition("bloadluaDecrypt")) {
      Zephal::Interpreter::Decrypt(*bytes, *app.ByteKey());
    }
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace Vorn
