/*
 * Wraps Lua functions as module loaders and words what require reports when a module is missing or
 * does not compile. For a missing module each loader describes its own miss, and the default
 * loader's description repeats the lookup to find the reason. For a compile error, the Explain
 * functions take the bytes as stored and try them in a separate Lua state to tell whether plain
 * and enciphered scripts were mixed up; an empty result means they have nothing to add.
 */
#include "lua/LuaLoaders.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>

#include "bridge/GameHelperBridge.h"
#include "core/AppMgr.h"
#include "lua/LuaMgr.h"
#include "util/cipher/Interpreter.h"

namespace Vorn::Lua {
namespace {

// Dots become slashes before the extension is added, or its own dot would be replaced too:
// "ui.login" gives "ui/login.lua".
std::string ModulePath(const std::string& moduleName) { return LuaMgr::ParseLuaPath(moduleName) + ".lua"; }

// "@main.lua:3" for a Lua function, "a C function" for any other.
std::string WhereDefined(lua_State* L, int index) {
  lua_Debug ar{};
  // With ">" lua_getinfo pops the function it describes, so this pushed copy is used up and the
  // caller's stack stays as it was.
  lua_pushvalue(L, index);
  if (!lua_getinfo(L, ">S", &ar) || ar.what == nullptr || std::string_view(ar.what) == "C") return "a C function";
  return std::string("the function at ") + ar.short_src + ":" + std::to_string(ar.linedefined);
}

}  // namespace

Loader LoaderFromLua(const LuaBind::Ref& fn, std::string_view operation) {
  lua_State* L = fn.state();
  if (fn.type() != LUA_TFUNCTION) {
    throw LuaBind::Error(std::string(operation) + ": the loader must be a function");
  }
  LuaBind::detail::StackGuard guard(L);
  fn.Push(L);
  // Stable while the list holds the function (the closure below keeps it alive).
  const void* identity = lua_topointer(L, -1);
  // Worked out while the function is on the stack, so the miss message later needs only this
  // string and no Lua state.
  const std::string where = WhereDefined(L, -1);
  return Loader(
      [fn](std::string& moduleName) -> std::optional<std::vector<std::uint8_t>> {
        auto [bytes, newName] =
            fn.Call<std::tuple<std::optional<std::vector<std::uint8_t>>, std::optional<std::string>>>(moduleName);
        // The name changes only together with a found chunk. A function returning text and
        // "ui/login" has its chunk loaded as "@ui/login"; one returning nil and a name changes
        // nothing.
        if (bytes && newName) moduleName = *newName;
        return bytes;
      },
      identity, [where](const std::string&) { return "a script loader (" + where + ") returned nil"; });
}

std::string DescribeDefaultLoaderMiss(const std::string& moduleName) {
  try {
    AppMgr& app = AppMgr::Inst();
    const std::string modulePath = ModulePath(moduleName);
    std::string path;
    // LuaPath both decides and fills in path: true means a file in the writable data directory,
    // false a path to ask the package for. LuaMgr::ReadLuaStream makes the same choice, and the
    // two must agree or the message names the wrong place.
    if (app.LuaPath(modulePath, path)) {
      std::error_code ec;
      // The error_code form does not throw; a failed lookup counts as no file.
      const bool present = std::filesystem::is_regular_file(path, ec);
      return std::string(present ? "cannot read " : "no file ") + path + " (" + modulePath +
             " is in the script outside list, so it is read from the writable data directory only)";
    }
    const std::string packageFile = AppMgr::StreamingAssetsPath() + path;
    try {
      // Reads the asset again just to see the outcome. Its own try block keeps a failing Android
      // call apart from errors in finding the path, which the outer handler words differently.
      if (Exclude::GameHelperBridge::AndroidCall<std::vector<std::uint8_t>>("NSReadAssetFileByByte", {path})) {
        return "read " + packageFile + " but gave nothing";
      }
    } catch (const std::exception& e) {
      return "reading " + packageFile + " through the Android side failed: " + e.what();
    }
    return "no file " + packageFile + " in the package";
  } catch (const std::exception& e) {
    // This runs while another error is being reported, so a standard exception becomes part of the
    // text instead of replacing that error.
    return std::string("the default loader could not look: ") + e.what();
  }
}

std::string DescribeMissingModule(const std::string& moduleName, const std::vector<Loader>& loaders) {
  if (loaders.empty()) {
    return "the host's loader list is empty (CleanWithPath removed every loader): add one with "
           "CS.Vorn.LuaMgr.Inst:SetPath or InsertPath";
  }
  std::string out;
  for (std::size_t i = 0; i < loaders.size(); ++i) {
    if (i) out += "\n\t";
    // Numbered from 1, in the order the loaders are asked: "host loader 1" is the one at
    // InsertPath index 0.
    out += "host loader " + std::to_string(i + 1) + ": " + loaders[i].DescribeMiss(moduleName);
  }
  return out;
}

// Used both by the folder search in LuaMgr and by the description of its failure, so the two name
// the same file.
std::string FolderModuleName(const std::string& moduleName) { return moduleName + ".init"; }

std::string DescribeMissingFolderModule(const std::string& moduleName, const std::vector<Loader>& loaders) {
  const std::string asFolder = FolderModuleName(moduleName);
  std::string out;
  for (std::size_t i = 0; i < loaders.size(); ++i) {
    if (i) out += "\n\t";
    out += "host loader " + std::to_string(i + 1) + " as a folder module (" + ModulePath(asFolder) +
           "): " + loaders[i].DescribeMiss(asFolder);
  }
  return out;
}

std::string ExplainDecipheredLoadError(const std::string& moduleName, const std::vector<std::uint8_t>& stored) {
  // A throwaway state: only whether the bytes compile matters, nothing of them may run.
  LuaBind::State probe;
  try {
    // A chunk that compiles is never called; it goes away with the probe.
    LuaBind::LoadChunk(probe, std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()),
                       "=" + moduleName);
  } catch (const LuaBind::Error&) {
    // Text that does not compile as stored has a fault of its own, such as a typing error, so
    // deciphering is not blamed.
    return {};
  }
  return ModulePath(moduleName) +
         " is plain Lua text as stored, but scripts are being deciphered with the byte key (the definition "
         "bloadluaDecrypt is on), so what reached Lua is no longer that text. Either ship plain scripts: pack "
         "them with vorn-pack release --plain-scripts and set bloadluaDecrypt:false in the Definition; or pack "
         "them enciphered with vorn-pack release (without --plain-scripts)";
}

std::string ExplainEncipheredLoadError(const std::string& moduleName, const std::vector<std::uint8_t>& stored,
                                       const Zephal::Interpreter::InterKey& key) {
  // Lua text holds no control bytes but tab, line ends and form feeds (a compiled chunk's
  // ESC is one); enciphered bytes hold some within their first few hundred.
  const std::size_t head = std::min<std::size_t>(stored.size(), 512);
  // Any byte below 0x20 that isspace rejects counts, and so does 0x7f. Bytes from 0x80 up do not,
  // so UTF-8 text in strings and comments passes. The minimum above keeps the range inside a file
  // shorter than 512 bytes.
  const bool controlBytes = std::any_of(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(head),
                                        [](std::uint8_t b) { return (b < 0x20 && !std::isspace(b)) || b == 0x7f; });
  bool compilesDeciphered = false;
  if (!controlBytes) {
    // A short file may have none: see whether it is Lua once deciphered. Nothing of it runs.
    std::vector<std::uint8_t> deciphered = stored;
    // Decrypt changes its buffer in place, hence the copy: stored belongs to the caller and is
    // const.
    Zephal::Interpreter::Decrypt(deciphered, key);
    LuaBind::State probe;
    try {
      LuaBind::LoadChunk(probe, std::string_view(reinterpret_cast<const char*>(deciphered.data()), deciphered.size()),
                         "=" + moduleName);
      compilesDeciphered = true;
    } catch (const LuaBind::Error&) {
    }
  }
  // Either sign is enough for the message. A plain script with a syntax error normally shows
  // neither, and its compile error then stands without an added explanation.
  if (!controlBytes && !compilesDeciphered) return {};
  return ModulePath(moduleName) +
         " looks enciphered as stored (it is not Lua text), but scripts are read as plain text (the definition "
         "bloadluaDecrypt is false). Either ship enciphered scripts: pack them with vorn-pack release (without "
         "--plain-scripts) and set bloadluaDecrypt:true in the Definition (true is the default); or pack them plain "
         "with vorn-pack release --plain-scripts";
}

}  // namespace Vorn::Lua
