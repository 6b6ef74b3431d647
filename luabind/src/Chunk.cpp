// Chunks, environment tables and package.searchers.

#include "Internal.h"

namespace LuaBind {

// Leaves the compiled function on top of the stack. On failure the error value is popped before
// the throw, so the stack is as it was. An envIndex of 0 keeps the globals table that Lua installs
// as _ENV.
void LoadChunk(lua_State* L, std::string_view code, const std::string& chunkName, int envIndex) {
  // A relative index must be fixed before the load pushes its result: -1 would otherwise name the
  // new function instead of the environment.
  if (envIndex != 0) envIndex = lua_absindex(L, envIndex);
  // Text only: a precompiled chunk is not checked by the VM.
  if (luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
    std::string message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "cannot load " + chunkName;
    lua_pop(L, 1);
    throw Error(message);
  }
  if (envIndex != 0) {
    lua_pushvalue(L, envIndex);
    // lua_setupvalue pops the value only when it succeeds, so the failure path has to drop the
    // environment copy itself.
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);  // a main chunk's only upvalue is _ENV
  }
}

// Returns how many results lie on the stack. With LUA_MULTRET that number is known only from the
// difference in stack height.
int RunChunk(lua_State* L, std::string_view code, const std::string& chunkName, int envIndex, int nresults) {
  const int top = lua_gettop(L);
  LoadChunk(L, code, chunkName, envIndex);
  detail::ProtectedCall(L, 0, nresults);
  return lua_gettop(L) - top;
}

void RunChunk(lua_State* L, const Ref& env, std::string_view code, const std::string& chunkName) {
  detail::StackGuard guard(L);
  int envIndex = 0;
  // An empty Ref leaves envIndex at 0, so the chunk runs against the globals. The overload without
  // a lua_State cannot allow this, as it gets its state from the Ref.
  if (env) {
    env.Push(L);
    if (!lua_istable(L, -1)) throw Error(chunkName + ": the environment is not a table");
    envIndex = lua_gettop(L);
  }
  RunChunk(L, code, chunkName, envIndex, 0);
}

void RunChunk(const Ref& env, std::string_view code, const std::string& chunkName) {
  lua_State* L = env.state();
  if (!L) throw Error(chunkName + ": the environment is empty or its state is closed");
  RunChunk(L, env, code, chunkName);
}

// Reads of names missing from the table go on to the globals, while assignments stay in the table.
// A metatable already set on it is replaced.
void FallBackToGlobals(lua_State* L, int index) {
  index = lua_absindex(L, index);
  lua_createtable(L, 0, 1);
  lua_pushglobaltable(L);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, index);
}

void PushEnvTable(lua_State* L) {
  lua_createtable(L, 0, 0);
  FallBackToGlobals(L, -1);
}

Ref NewEnvTable(lua_State* L) {
  PushEnvTable(L);
  return Ref::Pop(L);
}

// ---- package.searchers -------------------------------------------------------------------

namespace {

// Pushes package.searchers, read through the loaded-modules table so a script that replaced
// the global "package" does not change what require uses.
void PushSearchers(lua_State* L) {
  lua_pushstring(L, LUA_LOADED_TABLE);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_pushliteral(L, "package");
  if (lua_rawget(L, -2) != LUA_TTABLE) {
    lua_pop(L, 2);
    throw Error("package.searchers: the package library is not open");
  }
  lua_pushliteral(L, "searchers");
  if (lua_rawget(L, -2) != LUA_TTABLE) {
    lua_pop(L, 3);
    throw Error("package.searchers is not a table");
  }
  // The stack holds loaded, package, searchers. Moving searchers into the slot of loaded and
  // popping package leaves exactly one new value.
  lua_replace(L, -3);
  lua_pop(L, 1);
}

// Lives inside a userdata, whose memory Lua frees without running destructors, so CollectSearcher
// must destroy it through __gc.
struct SearcherBox {
  HostSearcher find;
  std::string label;
  MissingModuleReport missing;
};

int CollectSearcher(lua_State* L) {
  static_cast<SearcherBox*>(lua_touserdata(L, 1))->~SearcherBox();
  return 0;
}

// require's call: 1 = module name. Upvalue 1: the SearcherBox.
int SearchBody(lua_State* L) {
  const auto& box = *static_cast<const SearcherBox*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (lua_type(L, 1) != LUA_TSTRING) throw Error("searcher " + box.label + ": the module name is not a string");
  const std::string module = lua_tostring(L, 1);
  std::optional<Chunk> found = box.find(module);
  if (!found) {
    const std::string why = box.missing ? box.missing(module) : "no module '" + module + "' in " + box.label;
    if (why.empty()) return 0;  // nothing tried: require's error gets no line from it
    lua_pushlstring(L, why.data(), why.size());
    return 1;
  }
  try {
    LoadChunk(L, found->code, found->name);
  } catch (const Error& e) {
    const std::string note = found->explainLoadError ? found->explainLoadError(e.what()) : std::string();
    throw Error("error loading module '" + module + "' from " + box.label + ":\n\t" + e.what() +
                (note.empty() ? "" : "\n\t" + note));
  }
  lua_pushlstring(L, found->name.data(), found->name.size());
  return 2;
}

int SearchEntry(lua_State* L) {
  const int n = detail::Guard<&SearchBody>(L);
  if (n < 0) return detail::RaisePending(L);
  return n;
}

// Consumes the function on top of the stack, also when it throws. Position n + 1 appends.
void InsertAt(lua_State* L, int position) {
  // function on top
  PushSearchers(L);
  const int n = static_cast<int>(lua_rawlen(L, -1));
  if (position < 1 || position > n + 1) {
    lua_pop(L, 2);
    throw Error("package.searchers: position " + std::to_string(position) + " is outside 1.." +
                std::to_string(n + 1));
  }
  // Moves from the end down so no entry is overwritten before it is copied: with n = 4 and
  // position 2, 4 goes to 5, 3 to 4, 2 to 3.
  for (int i = n; i >= position; --i) {
    lua_rawgeti(L, -1, i);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, position);
  lua_pop(L, 2);
}

}  // namespace

int SearcherCount(lua_State* L) {
  PushSearchers(L);
  const int n = static_cast<int>(lua_rawlen(L, -1));
  lua_pop(L, 1);
  return n;
}

Ref InsertSearcher(lua_State* L, int position, HostSearcher searcher, std::string label,
                   MissingModuleReport missing) {
  void* mem = lua_newuserdatauv(L, sizeof(SearcherBox), 0);
  new (mem) SearcherBox{std::move(searcher), std::move(label), std::move(missing)};
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &CollectSearcher);
  lua_setfield(L, -2, "__gc");
  // Set only after the box is constructed, so __gc cannot run on raw memory.
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, &SearchEntry, 1);
  // FromStack leaves the function in place for InsertAt to consume. The returned Ref lets
  // FindSearcher locate it after positions shift.
  Ref fn = Ref::FromStack(L, -1);
  InsertAt(L, position);
  return fn;
}

void InsertSearcher(lua_State* L, int position, const Ref& searcher) {
  if (searcher.type() != LUA_TFUNCTION) throw Error("package.searchers: a searcher must be a function");
  searcher.Push(L);
  InsertAt(L, position);
}

bool RemoveSearcher(lua_State* L, int position) {
  PushSearchers(L);
  const int n = static_cast<int>(lua_rawlen(L, -1));
  if (position < 1 || position > n) {
    lua_pop(L, 1);
    return false;
  }
  // Closes the gap upwards from position: with n = 4 and position 2, 3 goes to 2 and 4 to 3, then
  // the stale slot 4 is cleared.
  for (int i = position; i < n; ++i) {
    lua_rawgeti(L, -1, i + 1);
    lua_rawseti(L, -2, i);
  }
  lua_pushnil(L);
  lua_rawseti(L, -2, n);
  lua_pop(L, 1);
  return true;
}

// Gives the 1-based position of the first raw-equal entry, or 0 when there is none.
int FindSearcher(lua_State* L, const Ref& searcher) {
  if (!searcher) return 0;
  PushSearchers(L);
  searcher.Push(L);
  const int n = static_cast<int>(lua_rawlen(L, -2));
  int found = 0;
  for (int i = 1; i <= n && !found; ++i) {
    lua_rawgeti(L, -2, i);
    if (lua_rawequal(L, -1, -2)) found = i;
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  return found;
}

}  // namespace LuaBind
