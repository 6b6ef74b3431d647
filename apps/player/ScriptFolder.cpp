/*
 * Maps Lua module names to files under a source folder and wraps that in a loader with two
 * callbacks, one that reads the bytes and one that words the reason for a miss. Both go through
 * ScriptFile, so they refuse the same names. Files are read again on each call.
 */
#include "ScriptFolder.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "lua/LuaMgr.h"

namespace VornPlayer {
namespace {
// Only its address is used, as a value no other object shares.
constexpr char kIdentity = 0;
}

std::optional<std::filesystem::path> ScriptFile(const std::filesystem::path& dir, const std::string& moduleName) {
  const std::filesystem::path relative(Vorn::LuaMgr::ParseLuaPath(moduleName) + ".lua");
  // Joining `dir` with an absolute path would drop `dir` altogether.
  if (moduleName.empty() || relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return dir / relative;
}

Vorn::Loader ScriptFolderLoader(std::filesystem::path dir) {
  return Vorn::Loader(
      [dir](std::string& moduleName) -> std::optional<std::vector<std::uint8_t>> {
        const auto file = ScriptFile(dir, moduleName);
        std::error_code ec;
        if (!file || !std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
        std::ifstream in(*file, std::ios::binary);
        if (!in) return std::nullopt;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Set only after the read, so a miss leaves the name as it came.
        moduleName = file->string();
        return bytes;
      },
      &kIdentity,
      [dir](const std::string& moduleName) -> std::string {
        const auto file = ScriptFile(dir, moduleName);
        if (!file) return "--scripts " + dir.string() + ": \"" + moduleName + "\" names no file inside it";
        std::error_code ec;
        if (std::filesystem::is_regular_file(*file, ec)) return "--scripts: cannot read " + file->string();
        return "--scripts: no file " + file->string();
      });
}

}  // namespace VornPlayer
