// Chunks in chosen environments, calls by name, and host searchers for require.

#include <map>
#include <string>

#include "LuaTest.h"

namespace {

// Adds nothing to LuaTest; it gives these tests a suite name of their own.
class ChunkTest : public LuaTest {};

TEST_F(ChunkTest, ChunkInAnEnvironmentTableKeepsItsGlobalsThereAndReadsTheRealOnes) {
  // Names that are missing in this table are looked up among the real globals, while assignments
  // stay in it.
  LuaBind::Ref unit = LuaBind::NewEnvTable(L);
  LuaBind::SetGlobal(L, "shared", 5);
  LuaBind::RunChunk(unit, "Launch = function() return shared + 1 end value = shared", "@GameHelper.lua");
  EXPECT_EQ(unit.Get<int>("value"), 5);
  EXPECT_TRUE(Run<bool>("return Launch == nil and value == nil"));
  EXPECT_TRUE(LuaBind::CallField(unit, "Launch"));
  // Launch runs after its chunk has finished and still finds `shared` through the unit: 5 + 1 = 6.
  EXPECT_EQ(LuaBind::CallFieldFor<int>(unit, "Launch"), 6);
  EXPECT_FALSE(LuaBind::CallField(unit, "Missing"));
  // A missing function is an ordinary outcome, reported as false by CallField and as an empty
  // optional by CallFieldFor.
  EXPECT_FALSE(LuaBind::CallFieldFor<std::string>(unit, "Missing").has_value());
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ChunkTest, ChunkNameAppearsInErrors) {
  LuaBind::Ref unit = LuaBind::NewEnvTable(L);
  try {
    LuaBind::RunChunk(unit, "\nerror('stop')", "@GameHelper.lua");
    ADD_FAILURE() << "no error";
  } catch (const LuaBind::Error& e) {
    EXPECT_STREQ(e.what(), "GameHelper.lua:2: stop");
  }
}

TEST_F(ChunkTest, PrecompiledChunksAreRefused) {
  // string.dump produces a binary chunk, whereas RunChunk accepts source text.
  Do("code = string.dump(function() return 1 end)");
  const std::string code = LuaBind::GetGlobal<std::string>(L, "code");
  EXPECT_THROW(LuaBind::RunChunk(L, code, "=bin"), LuaBind::Error);
}

TEST_F(ChunkTest, RunChunkLeavesResultsOnTheStack) {
  // LUA_MULTRET keeps however many results the chunk returns, and the call reports their number.
  // They now belong to the caller, who has to clear them.
  EXPECT_EQ(LuaBind::RunChunk(L, "return 1, 2, 3", "=r", 0, LUA_MULTRET), 3);
  EXPECT_EQ(lua_tointeger(L, -1), 3);
  lua_settop(L, 0);
}

TEST_F(ChunkTest, HostSearcherServesRequireAtItsPosition) {
  // require passes a module two arguments, its name and the loader data, which here is the chunk
  // name. The second entry is a syntax error on purpose.
  std::map<std::string, std::string> files = {{"ui.login", "return {name = ..., file = select(2, ...)}"},
                                              {"broken", "return ="}};
  int asked = 0;
  const int builtins = LuaBind::SearcherCount(L);
  LuaBind::Ref searcher = LuaBind::InsertSearcher(
      L, 2,
      [&](const std::string& module) -> std::optional<LuaBind::Chunk> {
        ++asked;
        auto it = files.find(module);
        // An empty optional means \"not mine\", so require goes on to the next searcher.
        if (it == files.end()) return std::nullopt;
        return LuaBind::Chunk{it->second, "@" + module + ".lua"};
      },
      "the test scripts");
  EXPECT_EQ(LuaBind::SearcherCount(L), builtins + 1);
  EXPECT_EQ(LuaBind::FindSearcher(L, searcher), 2);

  EXPECT_TRUE(Run<bool>("local m = require('ui.login') return m.name == 'ui.login' and m.file == '@ui.login.lua'"));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Run<bool>("return require('ui.login') == require('ui.login')"));  // loaded once
  // require keeps loaded modules in package.loaded, so the repeated calls do not ask the searcher
  // again.
  EXPECT_EQ(asked, 1);

  const std::string missing = Fails("require('nope')");
  EXPECT_NE(missing.find("no module 'nope' in the test scripts"), std::string::npos) << missing;
  // The module was found but does not compile. That ends the search with a loading error and is
  // not reported as a missing module.
  const std::string broken = Fails("require('broken')");
  EXPECT_NE(broken.find("error loading module 'broken' from the test scripts"), std::string::npos) << broken;

  EXPECT_TRUE(LuaBind::RemoveSearcher(L, 2));
  // Positions count from 1, so 0 means not found.
  EXPECT_EQ(LuaBind::FindSearcher(L, searcher), 0);
  EXPECT_EQ(LuaBind::SearcherCount(L), builtins);
  EXPECT_FALSE(LuaBind::RemoveSearcher(L, builtins + 1));
  // With the count back at `builtins`, this position would leave a gap in the list, so it throws.
  // Removing past the end merely returned false.
  EXPECT_THROW(LuaBind::InsertSearcher(L, builtins + 2, searcher), LuaBind::Error);
}

TEST_F(ChunkTest, LuaSearcherCanBeInsertedFirst) {
  // A Lua searcher returns a loader function when it knows the module, or a string saying why it
  // does not.
  Do("function mine(name) if name == 'virtual' then return function() return 'v' end end return 'not mine' end");
  LuaBind::Ref mine = LuaBind::GetGlobal<LuaBind::Ref>(L, "mine");
  LuaBind::InsertSearcher(L, 1, mine);
  EXPECT_EQ(LuaBind::FindSearcher(L, mine), 1);
  EXPECT_EQ(Run<std::string>("return require('virtual')"), "v");
}

TEST_F(ChunkTest, RawFieldsAndGlobals) {
  lua_createtable(L, 0, 0);
  LuaBind::SetField(L, -1, "k", std::string("v"));
  EXPECT_EQ(LuaBind::GetField<std::string>(L, -1, "k"), "v");
  // The failed read must clean up after itself: popping the table below has to bring the stack to
  // 0.
  EXPECT_THROW(LuaBind::GetField<int>(L, -1, "k"), LuaBind::Error);
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
