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
#include "engine/GameObject.h"
#include "lua/LuaMgr.h"
#include "lua/LuaMono.h"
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

  // Each function the annotations declare for a behaviour's chunk is one the host calls: a
  // behaviour set up as a scene sets it, with every call switched on, defines them all and
  // counts; frames run, then its object is deactivated.
  const auto declared = LuaBind::GetGlobal<std::vector<std::string>>(L, "lifecycleDeclared");
  ASSERT_FALSE(declared.empty()) << "types/Unit.lua declares no function of a behaviour's chunk";
  std::string chunk = "_G.lifecycleCalls = {}\n";
  for (const std::string& name : declared)
    chunk += "function " + name + "() lifecycleCalls." + name + " = (lifecycleCalls." + name + " or 0) + 1 end\n";
  Engine::GameObject* object = Engine::GameObject::Create("LifecycleProbe");
  object->SetActive(false);
  auto* mono = object->AddComponent<Vorn::LuaMono>();
  mono->Setup().luaAsset = Vorn::LuaMono::TextResource{"LifecycleProbe", chunk};
  mono->bStart = mono->bUpdateState = mono->bFixedUpdateState = mono->bLatedUpdateState = mono->bDisable = true;
  object->SetActive(true);
  app.RunUntil([&] { return app.Eval("lifecycleCalls and lifecycleCalls.OnFixedUpdate") != "nil"; }, 600);
  object->SetActive(false);
  for (const std::string& name : declared)
    EXPECT_NE(app.Eval("lifecycleCalls." + name), "nil") << "types/Unit.lua declares " << name
                                                         << ", which the host never called";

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
