#pragma once
// Chunks, environments, globals and the module searchers.
//
// Chunks are loaded as text only: a precompiled chunk can break the VM's memory safety, and
// every script the host runs comes from files that may have been downloaded.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <lua.hpp>

#include "luabind/Call.h"
#include "luabind/Convert.h"
#include "luabind/Ref.h"

namespace LuaBind {

// Loads `code` as a function on top of the stack. `chunkName` is used as given (prefix "@"
// for a file-like name in messages, "=" for a literal one). With `envIndex` != 0 the table at
// that index becomes the chunk's _ENV. Throws LuaBind::Error with the syntax error.
void LoadChunk(lua_State* L, std::string_view code, const std::string& chunkName, int envIndex = 0);
// Loads and runs `code`; returns the number of results left on the stack (nresults, or all
// of them with LUA_MULTRET). Throws LuaBind::Error with the Lua message.
int RunChunk(lua_State* L, std::string_view code, const std::string& chunkName, int envIndex = 0,
             int nresults = 0);
// Runs `code` with `env` (a table Ref; empty for the globals) as its _ENV, results dropped.
void RunChunk(const Ref& env, std::string_view code, const std::string& chunkName);
// Same, with the state given (for the globals when env is empty).
void RunChunk(lua_State* L, const Ref& env, std::string_view code, const std::string& chunkName);

// A new table whose reads fall back to the global table (its metatable's __index is _G);
// assignments stay in the table. Pushed, or as a Ref.
void PushEnvTable(lua_State* L);
Ref NewEnvTable(lua_State* L);
// Gives an existing table at `index` the fall-back-to-globals metatable.
void FallBackToGlobals(lua_State* L, int index);

// Globals, read and written raw (no metamethods of _G).
template <class T>
void SetGlobal(lua_State* L, std::string_view name, T&& value) {
  lua_pushglobaltable(L);
  lua_pushlstring(L, name.data(), name.size());
  Push(L, std::forward<T>(value));
  lua_rawset(L, -3);
  lua_pop(L, 1);
}
template <class T>
detail::Decay<T> GetGlobal(lua_State* L, std::string_view name) {
  detail::StackGuard guard(L);
  lua_pushglobaltable(L);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, -2);
  try {
    return Get<T>(L, -1);
  } catch (const Error& e) {
    throw Error("global " + std::string(name) + ": " + e.what());
  }
}
inline Ref GlobalTable(lua_State* L) {
  lua_pushglobaltable(L);
  return Ref::Pop(L);
}

// Raw fields of the table at `index`.
template <class T>
void SetField(lua_State* L, int index, std::string_view key, T&& value) {
  index = lua_absindex(L, index);
  lua_pushlstring(L, key.data(), key.size());
  Push(L, std::forward<T>(value));
  lua_rawset(L, index);
}
template <class T>
detail::Decay<T> GetField(lua_State* L, int index, std::string_view key) {
  index = lua_absindex(L, index);
  detail::StackGuard guard(L);
  lua_pushlstring(L, key.data(), key.size());
  lua_rawget(L, index);
  try {
    return Get<T>(L, -1);
  } catch (const Error& e) {
    throw Error("field " + std::string(key) + ": " + e.what());
  }
}

// ---- module searchers (package.searchers) ------------------------------------------------

// What a host searcher found: the chunk's text and the name it is loaded under.
struct Chunk {
  std::string code;
  std::string name;
  // Optional: given the compile error of `code`, a line that require's error adds after it
  // (why the bytes may not be what was meant, and what to do); "" adds nothing.
  std::function<std::string(const std::string& error)> explainLoadError = {};
};
// A host searcher: the chunk for a module name, or nullopt when it does not have it. Called
// on the main thread by require; a thrown exception becomes require's error.
using HostSearcher = std::function<std::optional<Chunk>(const std::string& module)>;
// Optional: what require's error says for a module the host searcher does not have (for
// instance each place it looked, one per line joined by "\n\t"), in place of "no module
// '<name>' in <label>". An empty text adds no line to require's error.
using MissingModuleReport = std::function<std::string(const std::string& module)>;

// The number of entries of package.searchers (the standard library puts 4 there).
int SearcherCount(lua_State* L);
// Inserts a searcher at `position` (1-based; SearcherCount + 1 appends), shifting the ones
// after it. A host searcher loads what it finds as a text chunk running in the globals and
// gives require its chunk name as the second value; when it has nothing it tells require
// "no module '<name>' in <label>". Throws LuaBind::Error for a position out of range.
// Returns the searcher function, so it can be found and removed later.
Ref InsertSearcher(lua_State* L, int position, HostSearcher searcher, std::string label,
                   MissingModuleReport missing = {});
// Inserts the Lua searcher function `searcher` (called as package.searchers entries are).
void InsertSearcher(lua_State* L, int position, const Ref& searcher);
// Removes the entry at `position`; false when out of range.
bool RemoveSearcher(lua_State* L, int position);
// The position of a Lua searcher (raw equality), or 0.
int FindSearcher(lua_State* L, const Ref& searcher);

}  // namespace LuaBind
