// The registered scripting surface against its listing, checked by conformance.lua in the
// environment the host builds (Host::Install, then the Lua manager's state), and the checker
// itself on a small surface with one fault of each kind.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/Host.h"
#include "lua/LuaMgr.h"
#include "luabind/LuaBind.h"

namespace {

// Throws when the file cannot be opened, so a missing script or listing fails the test with its
// path instead of being run as an empty chunk.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::string kDir = std::string(VORN_SOURCE_DIR) + "/tests/surface/";

// Expects the table to fill on top of the stack and leaves it there: the value goes above it, so
// the table is at -2 when the field is set. SetBool works the same way.
void SetString(lua_State* L, const char* key, const std::string& value) {
  lua_pushlstring(L, value.data(), value.size());
  lua_setfield(L, -2, key);
}

void SetBool(lua_State* L, const char* key, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, key);
}

// The registry's description as the Lua tables conformance.lua reads.
void PushRegistry(lua_State* L) {
  // Leaves one new value on the stack: an array of classes, each with its members, their
  // overloads, and the parameters and results of those. Every level creates its table on top,
  // fills it, then stores it in its parent at -2, which pops it. A step that left an extra value
  // behind would make the next store go into the wrong table.
  const std::vector<LuaBind::ClassDesc> classes = LuaBind::DescribeClasses(L);
  lua_createtable(L, static_cast<int>(classes.size()), 0);
  for (std::size_t c = 0; c < classes.size(); ++c) {
    const LuaBind::ClassDesc& cls = classes[c];
    // The sizes given to lua_createtable only reserve room, so adding a field here does not
    // require changing them.
    lua_createtable(L, 0, 4);
    SetString(L, "path", cls.path);
    SetBool(L, "constructor", cls.hasConstructor);
    lua_createtable(L, static_cast<int>(cls.members.size()), 0);
    for (std::size_t m = 0; m < cls.members.size(); ++m) {
      const LuaBind::MemberDesc& member = cls.members[m];
      lua_createtable(L, 0, 7);
      SetString(L, "name", member.name);
      SetBool(L, "static", member.isStatic);
      SetString(L, "kind", LuaBind::ToString(member.kind));
      SetBool(L, "writable", member.writable);
      SetString(L, "declaredIn", member.declaredIn);
      lua_createtable(L, static_cast<int>(member.overloads.size()), 0);
      for (std::size_t o = 0; o < member.overloads.size(); ++o) {
        const LuaBind::OverloadDesc& overload = member.overloads[o];
        lua_createtable(L, 0, 2);
        lua_createtable(L, static_cast<int>(overload.params.size()), 0);
        for (std::size_t p = 0; p < overload.params.size(); ++p) {
          lua_createtable(L, 0, 2);
          SetString(L, "name", overload.params[p].name);
          SetString(L, "type", overload.params[p].type);
          // Lua arrays start at 1, so the parameter at C++ index 0 goes to slot 1; the other three
          // levels shift their index the same way.
          lua_rawseti(L, -2, static_cast<lua_Integer>(p + 1));
        }
        lua_setfield(L, -2, "params");
        LuaBind::Push(L, overload.results);
        lua_setfield(L, -2, "results");
        lua_rawseti(L, -2, static_cast<lua_Integer>(o + 1));
      }
      lua_setfield(L, -2, "overloads");
      lua_rawseti(L, -2, static_cast<lua_Integer>(m + 1));
    }
    lua_setfield(L, -2, "members");
    lua_rawseti(L, -2, static_cast<lua_Integer>(c + 1));
  }
}

// Runs conformance.lua on the listing text; its differences, one per entry.
std::vector<std::string> Differences(lua_State* L, const std::string& listing) {
  // Both ways out restore this height, so a failed check leaves nothing on a state that is shared
  // with others.
  const int top = lua_gettop(L);
  // The order of the pushes is the calling convention: first the function, then its two arguments,
  // the listing table and the registry table. lua_pcall takes all three off and leaves one result
  // or an error message.
  LuaBind::LoadChunk(L, ReadFile(kDir + "conformance.lua"), "@conformance.lua");
  LuaBind::RunChunk(L, listing, "@surface_listing.lua", 0, 1);  // leaves the listing table
  PushRegistry(L);
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    // Copied into a std::string before the stack is cut, because Lua may free the text once it is
    // no longer on the stack.
    const std::string message = lua_tostring(L, -1);
    lua_settop(L, top);
    throw std::runtime_error("conformance.lua: " + message);
  }
  std::vector<std::string> out = LuaBind::Get<std::vector<std::string>>(L, -1);
  lua_settop(L, top);
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

TEST(SurfaceConformance, RegisteredSurfaceMatchesTheListing) {
  Vorn::Host::Install();
  lua_State* L = Vorn::LuaMgr::Inst().luaEnv();
  const std::vector<std::string> differences = Differences(L, ReadFile(kDir + "surface_listing.lua"));
  EXPECT_TRUE(differences.empty()) << "the scripting surface differs from tests/surface/surface_listing.lua in "
                                   << differences.size() << " places:\n"
                                   << Lines(differences);
}

// ---- the checker on a surface with known faults ----------------------------------------

struct EngineBase {
  // Good inherits this member, but only the second checker test registers it.
  int id = 0;
};
// Matches its listing in the first checker test and differs from it in the second, where it is
// registered with other names, values and overloads.
struct Good : EngineBase {
  static int Pick(int a) { return a; }
  static int PickTwo(int a, int b) { return a + b; }
  bool Find(const std::string& name, std::string& path) { return !name.empty(); }
  int level = 0;
};
struct NoCtor {};
struct Access {
  int count = 0;
  void Run() {}
};
struct Extra {};
struct Hidden {};

// Each class but Vorn.Good is registered or listed with a deliberate fault, and the checker must
// report exactly those. Vorn.Good agrees with its listing in every point, so any line about it is
// a false alarm. The state is the test's own, apart from the Lua manager's.
TEST(SurfaceConformance, CheckerReportsEachKindOfDifference) {
  LuaBind::State L;
  LuaBind::Class<Good>(L, "Vorn.Good")
      .Constructor()
      .Static("Pick", &Good::Pick, {"a"})
      .Static("Pick", &Good::PickTwo, {"a", "b"})
      .Method("Find", &Good::Find, {"name"})
      .Field("level", &Good::level)
      .Constant("Name", "good");
  // This one mismatch is reported twice: once from the registry's description, and once because
  // calling the class table really made an object instead of raising the error.
  LuaBind::Class<NoCtor>(L, "Vorn.NoCtor").Constructor();  // listed without one
  LuaBind::Class<Access>(L, "Vorn.Access")
      .Field("count", &Access::count)  // listed read-only
      .Static("Run", [] {})            // listed as an instance method
      .Method("Stray", &Access::Run);  // not listed
  LuaBind::Class<Extra>(L, "Vorn.Extra");
  LuaBind::Class<Hidden>(L, "Vorn.Exclude.Hidden");

  // A shape reads as static or instance (S or I), then the kind, then r or rw for access. The
  // forms list the parameter names of each overload. Find has 2 results because its out parameter
  // path comes back after the bool.
  const std::string listing = R"(
    local function m(shape, forms) return { shape = shape, overloads = forms } end
    return {
      classes = {
        ["Vorn.Good"] = { constructor = true, members = {
          Pick = m("S method r", { { "a" }, { "a", "b" } }),
          Find = m("I method r", { { "name" } }),
          level = { shape = "I prop rw" },
          Name = { shape = "S const r" } },
          values = { Name = "good" }, results = { Find = 2 } },
        ["Vorn.NoCtor"] = { constructor = false, members = {} },
        ["Vorn.Access"] = { constructor = false, members = {
          count = { shape = "I prop r" },
          Run = m("I method r", { {} }),
          Gone = m("I method r", { {} }) } },
        ["Vorn.Missing"] = { constructor = false, members = {} },
      },
      helpers = {},
      namespaces = { "Vorn" },
      roots = { Vorn = true },
      absent = { "Exclude", "Vorn.Exclude" },
    })";
  const std::vector<std::string> got = Differences(L, listing);
  // The one class under Vorn.Exclude causes three entries: it is not listed, its namespace may not
  // have classes under CS, and CS.Vorn.Exclude exists although the listing names it as absent.
  const std::set<std::string> expected = {
      "Vorn.Access.Gone: missing (listed as I method r)",
      "Vorn.Access.Run: registered as S method r, the listing has I method r",
      "Vorn.Access.count: registered as I prop rw, the listing has I prop r",
      "Vorn.Access.Stray: registered as I method r, not in the listing",
      "Vorn.Missing: class missing (listed without a script constructor)",
      "Vorn.NoCtor: has a script constructor, the listing says it has none",
      "Vorn.NoCtor: calling it made an object, expected the error \"Vorn.NoCtor does not have a constructor!\"",
      "Vorn.Extra: registered, not in the listing",
      "Vorn.Exclude.Hidden: registered, not in the listing",
      "Vorn.Exclude.Hidden: classes of Vorn.Exclude have no entries under CS",
      "CS.Vorn.Exclude: exists, classes of Vorn.Exclude have no entries under CS",
  };
  // Compared as sets, so the order in which the checker reports does not matter.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected) << Lines(got);
  // The set would hide a difference reported twice; comparing the counts catches it.
  EXPECT_EQ(got.size(), expected.size()) << Lines(got);
}

TEST(SurfaceConformance, CheckerComparesOverloadsResultsAndConstantValuesAndLeavesEngineMembersAlone) {
  LuaBind::State L;
  // This class is not listed, yet no difference is expected for it: the listing below names Engine
  // as the engine's namespace. In the test above, the unlisted Vorn.Extra was reported.
  LuaBind::Class<EngineBase>(L, "Engine.Base").ReadOnly("id", &EngineBase::id);
  LuaBind::Class<Good>(L, "Vorn.Good")
      .Base<EngineBase>()  // its inherited "id" belongs to the engine's surface
      .Static("Pick", &Good::Pick, {"a"})
      .Method("Find", &Good::Find, {"key"})
      .Constant("Name", "other");
  // The listing departs from the registration in four places: a second form of Pick, the parameter
  // called name instead of key, the value of Name, and one result for Find, which gives two (the
  // bool and path).
  const std::string listing = R"(
    return {
      classes = {
        ["Vorn.Good"] = { constructor = false, members = {
          Pick = { shape = "S method r", overloads = { { "a" }, { "a", "b" } } },
          Find = { shape = "I method r", overloads = { { "name" } } },
          Name = { shape = "S const r" } },
          values = { Name = "good" }, results = { Find = 1 } },
      },
      helpers = {}, namespaces = { "Vorn" }, engine = "Engine", roots = { Vorn = true, Engine = true }, absent = {},
    })";
  const std::vector<std::string> got = Differences(L, listing);
  // Nothing about id or Engine.Base appears here, so a checker that began to report engine members
  // would fail the comparison.
  const std::set<std::string> expected = {
      "Vorn.Good.Pick: overloads (a), the listing has (a) (a, b)",
      "Vorn.Good.Find: parameters (key) match no listed form (name)",
      "Vorn.Good.Find: 2 results, expected 1",
      "Vorn.Good.Name: value \"other\", expected \"good\"",
  };
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected) << Lines(got);
}

}  // namespace
