// CS.Vorn.LanguageManager as scripts reach it.
#include <gtest/gtest.h>

#include <string>

#include "LanguageApp.h"
#include "engine/GameObject.h"
#include "engine/Preferences.h"
#include "lua/EngineHandles.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace {

// The manager from Inst and the one a script constructs share only the stored preference: own
// starts at "ch" and picks up "ko" in OnInit because m stored it, although the system language is
// Japanese.
TEST(LanguageSurface, InstOnInitSetLanguageAndRootTran) {
  LanguageTest::LanguageApp app;
  app.SetSystemLanguage(Engine::SystemLanguage::Japanese);
  // Declared after app, so the Lua state and its references to the manager are gone before app
  // resets the process state.
  LuaBind::State L;
  // The engine's own surface shows scene objects; the name is all this test reads of one.
  LuaBind::Class<Engine::GameObject>(L, "Engine.GameObject")
      .ReadOnly("name", [](Engine::GameObject& self) { return self.name(); });
  Vorn::Surface::RegisterLanguage(L);
  // A failed assert in the chunk arrives as a LuaBind::Error, and its text becomes the test's
  // failure message.
  try {
    LuaBind::RunChunk(L, R"(
      local LM = CS.Vorn.LanguageManager
      local m = LM.Inst
      assert(m ~= nil and LM.Inst == m)
      assert(m:GetLanguage() == "ch")
      m:OnInit()
      assert(m:GetLanguage() == "jp")
      m:SetLanguage("ko")
      assert(LM.Inst:GetLanguage() == "ko")
      assert(m.rootTran.name == "[Inst - LanguageManager]")
      -- A script-made manager keeps its own language and shares the stored preference.
      local own = LM()
      assert(own:GetLanguage() == "ch")
      own:OnInit()
      assert(own:GetLanguage() == "ko")
      local ok, err = pcall(LM, 1)
      assert(not ok and string.find(tostring(err), "invalid arguments to Vorn.LanguageManager constructor!", 1, true), err)
    )", "=test");
  } catch (const LuaBind::Error& e) {
    FAIL() << e.what();
  }
  EXPECT_EQ(Engine::Preferences::GetString("LanguageManager.GameLanguage"), "ko");
}

}  // namespace
