// The annotations under types/ against the running host: check_annotations.lua walks every
// class and member they declare and looks for it through CS, in a whole app started on a
// temporary folder, with a real bundle and real objects of every annotated class.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/Bundle.h"
#include "ScriptedApp.h"
#include "lua/LuaMgr.h"
#include "luabind/LuaBind.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using VornTest::WriteBundle;

TEST(AnnotationsLive, EveryAnnotatedClassAndMemberIsThereThroughCS) {
  VornReliability::ScriptedApp app(R"(
    local rm = CS.Vorn.ResourcesManager.Inst
    rm:LoadMainfest()
    probeBundle = rm:LoadAB('probe.ab')
  )");
  WriteBundle(app.streamingAssets() / "Res" / "Android", {{"BundleManifest", R"({"bundles": [{"name": "probe.ab"}]})"}});
  WriteBundle(app.streamingAssets() / "Res" / "probe.ab", {{"probe.txt", "hello"}});
  app.Launch();
  ASSERT_TRUE(app.RunUntil([&] { return app.Eval("probeBundle ~= nil") == "true"; }, 600)) << app.LogText();

  lua_State* L = Vorn::LuaMgr::Inst().luaEnv();
  LuaBind::detail::StackGuard guard(L);
  const fs::path types = fs::path(VORN_SOURCE_DIR) / "types";
  lua_newtable(L);
  int count = 0;
  for (const auto& entry : fs::directory_iterator(types)) {
    if (entry.path().extension() != ".lua") continue;
    const std::string text = ReadFile(entry.path());
    lua_pushlstring(L, text.data(), text.size());
    lua_setfield(L, -2, entry.path().filename().c_str());
    ++count;
  }
  ASSERT_GT(count, 0) << "no annotation files in " << types;
  const LuaBind::Ref files = LuaBind::Ref::Pop(L);
  const auto bundle = LuaBind::GetGlobal<LuaBind::Ref>(L, "probeBundle");

  const std::string checker = ReadFile(fs::path(VORN_SOURCE_DIR) / "tests" / "surface" / "check_annotations.lua");
  LuaBind::LoadChunk(L, checker, "@check_annotations.lua");
  const LuaBind::Ref check = LuaBind::Ref::Pop(L);
  const auto missing = check.Call<std::vector<std::string>>(files, bundle);
  std::string all;
  for (const std::string& line : missing) all += "\n  " + line;
  EXPECT_TRUE(missing.empty()) << missing.size() << " declared but not there:" << all;

  // Annotations it cannot read (no ---@class in them) fail the check rather than pass it empty.
  lua_newtable(L);
  lua_pushliteral(L, "-- @class written without its three dashes\n");
  lua_setfield(L, -2, "Unread.lua");
  const LuaBind::Ref unread = LuaBind::Ref::Pop(L);
  const auto nothing = check.Call<std::vector<std::string>>(unread, bundle);
  std::string said;
  for (const std::string& line : nothing) said += line + "\n";
  EXPECT_NE(said.find("no ---@class was found in the 1 annotation file(s): nothing was checked"), std::string::npos)
      << said;
}

}  // namespace
