// Values as scripts pass them to the surface: nil where the host gives a missing value a
// meaning, and integers outside a parameter's range, named with the range.
#include <gtest/gtest.h>

#include <string>

#include "../core/TestApp.h"
#include "../lua/LuaChunks.h"
#include "engine/GameObject.h"
#include "lua/BehaviourComponents.h"
#include "lua/LuaMgr.h"
#include "lua/LuaMono.h"
#include "lua/surface/Surface.h"

namespace {

using VornTest::TestApp;

struct ScriptValues : VornTest::LuaChunks {
  ScriptValues() {
    Vorn::LuaMgr::SetEnvironmentInstaller([](lua_State* L) {
      Vorn::Surface::RegisterEngine(L);
      Vorn::Surface::RegisterCore(L);
      Vorn::Surface::RegisterBehaviours(L);
      Vorn::Surface::RegisterUtil(L);
      Vorn::Surface::RegisterDiag(L);
    });
    Vorn::RegisterBehaviourComponents();
    app.Start();
  }
  ~ScriptValues() { Vorn::LuaMgr::SetEnvironmentInstaller(nullptr); }
  TestApp app;
};

// The usual call loads a module that may be missing: ReadLuaFile gives nil then, and the load
// stops quietly with the name set. A nil name is no name: nothing loads either.
TEST(ScriptValues, LoadLuaTakesNilForAMissingTextOrName) {
  ScriptValues f;
  f.Run(R"(
    mono = CS.Engine.GameObject.Create('Holder'):AddComponent('Vorn.LuaMono')
    mono:LoadLua('Missing', CS.Vorn.LuaMgr.Inst:ReadLuaFile('no.such.module'))
  )");
  auto* mono = Engine::GameObject::Find("Holder")->GetComponent<Vorn::LuaMono>();
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(f.Eval<std::string>("mono.TheTableGlobalName"), "Missing");
  EXPECT_FALSE(mono->bInit);
  EXPECT_TRUE(f.Eval<bool>("Missing == nil"));

  f.Run("mono:LoadLua(nil, 'loadedWithoutName = true')");
  EXPECT_EQ(f.Eval<std::string>("mono.TheTableGlobalName"), "");
  EXPECT_FALSE(mono->bInit);
  EXPECT_TRUE(f.Eval<bool>("loadedWithoutName == nil"));

  f.Run("mono:LoadLua('Real', 'loaded = true')");
  EXPECT_TRUE(mono->bLoadSuc);
  EXPECT_TRUE(f.Eval<bool>("Real.loaded"));
  f.Run("mono:LoadLua(nil, nil)");  // after a load: only the name changes
  EXPECT_EQ(f.Eval<std::string>("mono.TheTableGlobalName"), "");
}

// A component type is given by name or by class table, to add one and to find it; anything
// else is refused with what was expected.
TEST(ScriptValues, AComponentTypeIsANameOrAClassTable) {
  ScriptValues f;
  f.Run(R"(
    go = CS.Engine.GameObject.Create('Holder')
    byTable = go:AddComponent(CS.Vorn.LuaMono)
    byTable:LoadLua('ByTable', 'loaded = true')
  )");
  auto* mono = Engine::GameObject::Find("Holder")->GetComponent<Vorn::LuaMono>();
  ASSERT_NE(mono, nullptr);
  EXPECT_TRUE(mono->bLoadSuc);
  EXPECT_TRUE(f.Eval<bool>("go:GetComponent(CS.Vorn.LuaMono) == byTable"));
  EXPECT_TRUE(f.Eval<bool>("go:GetComponent('Vorn.LuaMono') == byTable"));
  // A class table of no component type adds nothing, as its name does.
  EXPECT_TRUE(f.Eval<bool>("go:AddComponent(CS.Vorn.Tools) == nil and go:AddComponent('Vorn.Tools') == nil"));
  for (const char* given : {"42", "{}", "nil", "CS.Vorn"}) {
    const std::string error = f.Error(std::string("go:AddComponent(") + given + ")");
    EXPECT_NE(error.find("Engine.GameObject.AddComponent: typeName: expected a component type name (\"Vorn.LuaMono\") "
                         "or its class table (CS.Vorn.LuaMono), got "),
              std::string::npos)
        << given << ": " << error;
  }
}

TEST(ScriptValues, OtherMembersTakeNilWhereTheHostGivesItAMeaning) {
  ScriptValues f;
  // The version stamp of a file: a missing path is answered with its error text.
  EXPECT_EQ(f.Eval<std::string>("CS.Zephal.Vision.Vrw7File(nil, 'b')"), "Error: filePath is null");
  EXPECT_EQ(f.Eval<std::string>("CS.Zephal.Vision.Vrw7File('a', nil)"), "Error: tempFilePath is null");
  EXPECT_TRUE(f.Eval<bool>("CS.Zephal.Vision.Vrw7File(nil) == nil"));
  // Text shifted by 0 comes back as given, nil included; by any other offset nil gives "".
  EXPECT_TRUE(f.Eval<bool>("CS.Vorn.Tools.TranChatStringA1(nil, 0) == nil"));
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.Tools.TranChatStringA1(nil, 3)"), "");
  // Log names: nil returns a name to its default.
  f.Run("CS.Vorn.LogTools.LogFolderName = 'Custom' CS.Vorn.LogTools.LogFileName = 'custom.txt'");
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.LogTools.LogFolderName"), "Custom");
  f.Run("CS.Vorn.LogTools.LogFolderName = nil CS.Vorn.LogTools.LogFileName = nil");
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.LogTools.LogFolderName"), "Log");
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.LogTools.LogFileName"), "Log.txt");
  // Report texts: nil is no text, which a report writes as "" (the launch id is nil until
  // the app-start report).
  f.Run(R"(
    p = CS.Vorn.UserStatisticMgr.ErrEvent()
    p.devId = 'd' p.only = CS.Vorn.UserStatisticMgr.OnlyGame p.content = nil
  )");
  EXPECT_TRUE(f.Eval<bool>("CS.Vorn.UserStatisticMgr.OnlyGame == nil"));
  EXPECT_EQ(f.Eval<std::string>("p.devId .. '|' .. p.only .. '|' .. p.content"), "d||");
  f.Run("CS.Vorn.UserStatisticMgr.SkipErrEvent = true CS.Vorn.UserStatisticMgr.Inst:ErrorNotify(3, nil)");
}

TEST(ScriptValues, IntegersOutsideAParametersRangeNameTheRange) {
  ScriptValues f;
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"CS.Vorn.Tools.TranChatStringA1('abc', 256)",
       "Vorn.Tools.TranChatStringA1: argument 2: expected an integer 0..255, got 256"},
      {"CS.Vorn.Tools.TranChatStringA1('abc', -1)",
       "Vorn.Tools.TranChatStringA1: argument 2: expected an integer 0..255, got -1"},
      {"CS.Vorn.UserStatisticMgr.EventParam().eventId = 300",
       "Vorn.UserStatisticMgr.EventParam.eventId: value: expected an integer 0..255, got 300"},
      {"CS.Zephal.Vision.Vrw7Times(1 << 40)",
       "Zephal.Vision.Vrw7Times: argument 1: expected an integer -2147483648..2147483647, got 1099511627776"},
  };
  for (const Case& c : cases) EXPECT_NE(f.Error(c.code).find(c.message), std::string::npos) << f.Error(c.code);
  EXPECT_EQ(f.Eval<std::string>("CS.Vorn.Tools.TranChatStringA1('abc', 255)"),
            f.Eval<std::string>("CS.Vorn.Tools.TranChatStringA1('abc', 255.0)"));
}

}  // namespace
