#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../core/TestApp.h"
#include "LuaChunks.h"
#include "core/AppMgr.h"
#include "lua/LuaMgr.h"
#include "lua/LuaUnit.h"
#include "luabind/LuaBind.h"

namespace {

using Vorn::LuaMgr;
using Vorn::Exclude::LuaUnit;
using VornTest::TestApp;

struct UnitFixture : VornTest::LuaChunks {
  // The result of Inst() is dropped; the call is made so that the manager exists, after Start,
  // before a test body uses Lua.
  UnitFixture() {
    app.Start();
    Vorn::AppMgr::Inst();
  }
  TestApp app;
};

TEST(LuaUnit, GlobalFallbackForReadsWritesStayInTheUnit) {
  UnitFixture f;
  f.Run("shared = 'global value'; function globalFn(s) return 'global ' .. s end");
  auto unit = LuaUnit::Builder();
  auto bare = LuaUnit::Builder();
  unit->AddGlobal();

  // `seen = shared` runs while the unit has no `shared` of its own, so it reads the global. The
  // assignment after it creates an entry in the unit, which hides the global from then on.
  unit->DoString("seen = shared; shared = 'unit value'", "@unit.lua");
  EXPECT_EQ(f.Eval<std::string>("shared"), "global value");
  std::optional<std::string> value;
  unit->GetLuaVariable("seen", value);
  EXPECT_EQ(value, "global value");
  unit->GetLuaVariable("shared", value);
  EXPECT_EQ(value, "unit value");
  // A function the unit lacks is found among the globals.
  EXPECT_EQ(unit->ExcLuaFunc("globalFn", "x"), "global x");

  // Without AddGlobal there is no fallback, and units do not see each other.
  bare->GetLuaVariable("shared", value);
  // `value` still held \"unit value\" before this read, so the null shows that a missing name
  // overwrites the out value.
  EXPECT_EQ(value, std::nullopt);
  bare->GetLuaVariable("seen", value);
  EXPECT_EQ(value, std::nullopt);
  EXPECT_EQ(bare->ExcLuaFunc("globalFn", "x"), "");
}

TEST(LuaUnit, GetLuaVariablePresetsNilAndConversionErrors) {
  UnitFixture f;
  auto unit = LuaUnit::Builder();
  unit->AddGlobal();
  // Lua integers have 64 bits, so 1 << 40 stays exact and can test both the wide read and the
  // refusal to narrow it.
  unit->DoString("n = 12; f = 2.5; big = 1 << 40; s = 'text'; t = {}", "@values.lua");

  std::int32_t i = -1;
  float fl = -1;
  std::int64_t l = -1;
  std::optional<std::string> s;
  unit->GetLuaVariable("n", i);
  unit->GetLuaVariable("f", fl);
  unit->GetLuaVariable("big", l);
  unit->GetLuaVariable("s", s);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(fl, 2.5f);
  EXPECT_EQ(l, std::int64_t{1} << 40);
  EXPECT_EQ(s, "text");

  // Missing numbers are errors (the out value was preset to 0 first); a missing string is null.
  i = -1;
  EXPECT_THROW(unit->GetLuaVariable("missing", i), LuaBind::Error);
  EXPECT_EQ(i, 0);
  EXPECT_THROW(unit->GetLuaVariable("missing", fl), LuaBind::Error);
  EXPECT_THROW(unit->GetLuaVariable("missing", l), LuaBind::Error);
  // `s` held \"text\" from the earlier read, so the null below was written by this call.
  unit->GetLuaVariable("missing", s);
  EXPECT_EQ(s, std::nullopt);
  // Values that do not convert are errors.
  EXPECT_THROW(unit->GetLuaVariable("f", i), LuaBind::Error);     // 2.5 is not an int
  EXPECT_THROW(unit->GetLuaVariable("big", i), LuaBind::Error);   // does not fit 32 bits
  EXPECT_THROW(unit->GetLuaVariable("s", i), LuaBind::Error);
  // The optional string accepts nil as null, but a table is still a conversion error.
  EXPECT_THROW(unit->GetLuaVariable("t", s), LuaBind::Error);
}

TEST(LuaUnit, HostFunctionsValuesAndCalls) {
  UnitFixture f;
  auto unit = LuaUnit::Builder();
  unit->AddGlobal();
  std::vector<std::string> actions;
  EXPECT_TRUE(unit->SetLuaAction("act", [&](const std::string& s) { actions.push_back(s); }));
  EXPECT_TRUE(unit->SetLuaFunc("upper", [](const std::string& s) { return s + "!"; }));
  EXPECT_TRUE(unit->SetLuaBFunc("bytes", [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }));
  EXPECT_FALSE(unit->SetLuaAction("empty", Vorn::LuaAction()));
  EXPECT_EQ(unit->dicLuaActions().size(), 1u);
  EXPECT_EQ(unit->dicLuaFuncs().size(), 1u);
  EXPECT_EQ(unit->dicLuaByteFuncs().size(), 1u);

  EXPECT_TRUE(unit->SetLuaVariable("count", std::int32_t{3}));
  EXPECT_TRUE(unit->SetLuaVariable("rate", 0.5f));
  EXPECT_TRUE(unit->SetLuaVariable("wide", std::int64_t{1} << 50));
  EXPECT_TRUE(unit->SetLuaVariable("name", "vorn"));
  EXPECT_TRUE(unit->SetLuaVariable("gone", "x"));
  EXPECT_TRUE(unit->SetLuaVariable("gone", nullptr));

  unit->DoString(R"(
    act('from lua')
    function both(s) return upper(s) .. bytes('b') .. count .. rate .. math.type(wide) .. name .. tostring(gone) end
    function fails(s) error('failed with ' .. s) end
    function noResult(s) end
  )", "@calls.lua");
  EXPECT_EQ(actions, (std::vector<std::string>{"from lua"}));
  EXPECT_EQ(unit->ExcLuaFunc("both", "a"), "a!b30.5integervornnil");
  EXPECT_EQ(unit->ExcLuaFunc("noResult", "a"), "");
  EXPECT_EQ(unit->ExcLuaFunc("missing", "a"), "");
  EXPECT_FALSE(unit->ExcLuaAction("missing"));
  EXPECT_TRUE(unit->ExcLuaAction("noResult"));
  EXPECT_TRUE(unit->ExcLuaAction("noResult", "json"));
  try {
    unit->ExcLuaAction("fails", "json");
    FAIL() << "expected the Lua error";
  } catch (const LuaBind::Error& e) {
    EXPECT_NE(std::string(e.what()).find("failed with json"), std::string::npos) << e.what();
  }
  EXPECT_THROW(unit->ExcLuaAction("count"), LuaBind::Error);  // a number is not a function
}

TEST(LuaUnit, DisposedUnitRefusesButItsTableLivesOn) {
  UnitFixture f;
  auto unit = LuaUnit::Builder();
  unit->AddGlobal();
  unit->SetLuaAction("act", [](const std::string&) {});
  unit->DoString("function hello() return 'hi' end", "@d.lua");
  LuaBind::SetGlobal(f.L(), "kept", unit->Table());

  unit->Dispose();
  EXPECT_FALSE(unit->live());
  EXPECT_TRUE(unit->dicLuaActions().empty());
  EXPECT_FALSE(unit->SetLuaAction("act", [](const std::string&) {}));
  EXPECT_FALSE(unit->SetLuaVariable("x", std::int32_t{1}));
  EXPECT_FALSE(unit->ExcLuaAction("hello"));
  EXPECT_EQ(unit->ExcLuaFunc("hello", ""), "");
  std::int32_t i = -1;
  unit->GetLuaVariable("x", i);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(f.Eval<std::string>("kept.hello()"), "hi");
}

TEST(LaunchUnit, CreatedOnceAndNeededByTheSetters) {
  UnitFixture f;
  LuaMgr& mgr = LuaMgr::Inst();
  // Using the setters before the unit exists is an error in the host's call order, so it is a
  // std::logic_error and not a LuaBind::Error.
  EXPECT_THROW(mgr.SetVariable("PackageId", std::int32_t{56}), std::logic_error);
  EXPECT_THROW(mgr.SetDelegate("f", Vorn::LuaFunc([](const std::string& s) { return s; })), std::logic_error);
  mgr.SetDelegate("f", Vorn::LuaFunc());  // an empty delegate is ignored, unit or not

  // An error in the script propagates, and the unit stays created and registered.
  EXPECT_THROW(mgr.CreateLaunchUnit("GameHelper", "early = 1; error('launch script broke')"), LuaBind::Error);
  // ASSERT stops the test here, because the code below dereferences Unit().
  ASSERT_NE(mgr.Unit(), nullptr);
  // The assignment made before the script failed is kept, and the unit can be reached under its
  // global name.
  EXPECT_EQ(f.Eval<int>("GameHelper.early"), 1);
  // A second call leaves the existing unit alone and does not run its script: `early` stays 1 and
  // `other` is never set.
  mgr.CreateLaunchUnit("GameHelper", "early = 2; other = true");
  EXPECT_EQ(f.Eval<int>("GameHelper.early"), 1);
  EXPECT_TRUE(f.Eval<bool>("GameHelper.other == nil"));

  mgr.SetVariable("PackageId", std::int32_t{56});
  mgr.SetVariable("Wide", std::int64_t{1} << 40);
  mgr.SetVariable("Name", std::string("pkg"));
  mgr.SetVariable("Rate", 1.5f);
  mgr.SetDelegate("echo", Vorn::LuaFunc([](const std::string& s) { return "echo " + s; }));
  mgr.SetDelegate("read", Vorn::LuaByteFunc([](const std::string&) { return std::vector<std::uint8_t>{0, 1}; }));
  EXPECT_EQ(f.Eval<int>("GameHelper.PackageId"), 56);
  EXPECT_EQ(f.Eval<std::int64_t>("GameHelper.Wide"), std::int64_t{1} << 40);
  EXPECT_EQ(f.Eval<std::string>("GameHelper.Name .. GameHelper.Rate"), "pkg1.5");
  EXPECT_EQ(f.Eval<std::string>("GameHelper.echo('x')"), "echo x");
  // The bytes {0, 1} arrive as a Lua string of length 2, so a zero byte does not end it.
  EXPECT_EQ(f.Eval<int>("#GameHelper.read('x')"), 2);
  // The launch chunk's name.
  mgr.Unit()->DoString("where = debug.getinfo(1, 'S').source", "@GameHelper.lua");
  EXPECT_EQ(f.Eval<std::string>("GameHelper.where"), "@GameHelper.lua");
}

}  // namespace
