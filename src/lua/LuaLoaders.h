#pragma once
// Script loaders made from Lua functions, and what require's error says about the loaders
// that did not find a module or found one that does not compile.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lua/LuaDelegates.h"
#include "luabind/LuaBind.h"
#include "util/cipher/Interpreter.h"

namespace Vorn::Lua {

// A loader that calls `fn` with the module name. The function returns the chunk text (or
// nil), optionally followed by the name to load it under. The loader's identity is the
// function's, so the same Lua function finds it again in the list. LuaBind::Error when `fn`
// is not a function (`operation` names the caller in the message).
Loader LoaderFromLua(const LuaBind::Ref& fn, std::string_view operation);

// Where the default loader looked for `moduleName` and why it found nothing, with the real
// path: the writable file for a module in the script outside list, else the package's file.
std::string DescribeDefaultLoaderMiss(const std::string& moduleName);

// require's error for a module no loader found: one line per loader of `loaders` with what
// it tried, joined by "\n\t" (the form require lists its searchers in).
std::string DescribeMissingModule(const std::string& moduleName, const std::vector<Loader>& loaders);

// The name the loaders are asked for when a module is looked for as a folder: "a.b" gives
// "a.b.init", whose module path is a/b/init.lua.
std::string FolderModuleName(const std::string& moduleName);

// require's error lines for a folder module no loader found: what each loader tried for
// <module>/init.lua, one line per loader; "" when the list is empty (the host searcher
// already says so).
std::string DescribeMissingFolderModule(const std::string& moduleName, const std::vector<Loader>& loaders);

// For a module the default loader deciphered and that then did not compile: when `stored`
// (the bytes as the file holds them) compiles as Lua text, a line saying that scripts are
// being deciphered (bloadluaDecrypt is on) and how to ship plain scripts; "" otherwise.
std::string ExplainDecipheredLoadError(const std::string& moduleName, const std::vector<std::uint8_t>& stored);

// The opposite: for a module the default loader read as plain text (bloadluaDecrypt is off)
// and that then did not compile: when `stored` holds bytes no Lua text has (control bytes
// near its start) or compiles once deciphered with `key`, a line saying that the scripts
// look enciphered and how to ship them to match; "" otherwise.
std::string ExplainEncipheredLoadError(const std::string& moduleName, const std::vector<std::uint8_t>& stored,
                                       const Zephal::Interpreter::InterKey& key);

}  // namespace Vorn::Lua
