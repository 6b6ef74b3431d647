#pragma once
// --scripts DIR: the game's Lua read straight from its source folder. The loader goes in
// front of the package's, so a module found under DIR wins; the others still come from
// the package (or the writable data directory after a hot update). The text is used as
// it is: no deciphering.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lua/LuaDelegates.h"

namespace VornPlayer {

// The file under `dir` for a module name ("demo.hot" -> DIR/demo/hot.lua), or nothing for
// a name that would leave the folder.
std::optional<std::filesystem::path> ScriptFile(const std::filesystem::path& dir, const std::string& moduleName);

// A loader over `dir`; it names each chunk after its file, so errors show the source path.
Vorn::Loader ScriptFolderLoader(std::filesystem::path dir);

}  // namespace VornPlayer
