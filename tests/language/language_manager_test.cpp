/*
 * Checks how the language manager settles on a code: "ch" until OnInit runs, then the stored
 * preference if there is one, otherwise a code mapped from the system language. The tests create a
 * LanguageApp first, since it sets up the folder that holds the preferences and resets the state
 * behind Inst() when a run ends. SetLanguage changes the current code and stores it, which carries
 * a choice into the next run.
 */
#include <gtest/gtest.h>

#include <string>

#include "LanguageApp.h"
#include "engine/GameObject.h"
#include "engine/Preferences.h"
#include "media/LanguageManager.h"

namespace {

using Engine::SystemLanguage;
using LanguageTest::LanguageApp;
using Vorn::LanguageManager;

// The tests store and delete the preference directly under this key, so it must equal the key the
// manager uses.
constexpr const char* kKey = "LanguageManager.GameLanguage";

TEST(LanguageManager, SystemLanguageGivesTheCodeAndNothingIsStored) {
  LanguageApp app;
  struct Case {
    SystemLanguage system;
    const char* code;
  };
  const Case cases[] = {
      {SystemLanguage::Chinese, "ch"},   {SystemLanguage::ChineseSimplified, "ch"},
      {SystemLanguage::ChineseTraditional, "tc"}, {SystemLanguage::French, "fr"},
      {SystemLanguage::German, "de"},    {SystemLanguage::Indonesian, "id"},
      {SystemLanguage::Japanese, "jp"},  {SystemLanguage::Korean, "ko"},
      {SystemLanguage::Portuguese, "pt"}, {SystemLanguage::Spanish, "es"},
      {SystemLanguage::Thai, "th"},      {SystemLanguage::Vietnamese, "vi"},
      {SystemLanguage::English, "en"},   {SystemLanguage::Russian, "en"},
      {SystemLanguage::Italian, "en"},   {SystemLanguage::Unknown, "en"},
  };
  LanguageManager* manager = LanguageManager::Inst();
  ASSERT_NE(manager, nullptr);
  // One manager serves all the cases. This works only because OnInit stores nothing; a stored "ch"
  // from the first case would win over every later system language.
  for (const Case& c : cases) {
    app.SetSystemLanguage(c.system);
    manager->OnInit();
    EXPECT_EQ(manager->GetLanguage(), c.code) << Engine::SystemInfo::LanguageName(c.system);
    EXPECT_FALSE(Engine::Preferences::HasKey(kKey));
  }
}

TEST(LanguageManager, ChineseUntilOnInitRuns) {
  LanguageApp app;
  app.SetSystemLanguage(SystemLanguage::Japanese);
  Engine::Preferences::SetString(kKey, "ko");
  LanguageManager* manager = LanguageManager::Inst();
  EXPECT_EQ(manager->GetLanguage(), "ch");
  manager->OnInit();
  EXPECT_EQ(manager->GetLanguage(), "ko");
}

TEST(LanguageManager, AChosenLanguageOutlivesTheRunWhateverTheSystemSays) {
  LanguageApp app;
  app.SetSystemLanguage(SystemLanguage::Japanese);
  LanguageManager::Inst()->OnInit();
  EXPECT_EQ(LanguageManager::Inst()->GetLanguage(), "jp");
  LanguageManager::Inst()->SetLanguage("ko");
  EXPECT_EQ(LanguageManager::Inst()->GetLanguage(), "ko");

  app.NextRun();  // the preferences file is closed and opened again
  app.SetSystemLanguage(SystemLanguage::French);
  // NextRun resets the process state, so the manager is fetched anew and starts from "ch" again.
  LanguageManager* next = LanguageManager::Inst();
  EXPECT_EQ(next->GetLanguage(), "ch");
  next->OnInit();
  EXPECT_EQ(next->GetLanguage(), "ko");
  EXPECT_EQ(next->GetSaveLanguage(), "ko");
}

TEST(LanguageManager, AStoredCodeComesBackUncheckedAndEmptyCountsAsStored) {
  LanguageApp app;
  app.SetSystemLanguage(SystemLanguage::German);
  Engine::Preferences::SetString(kKey, "xx");
  LanguageManager::Inst()->OnInit();
  EXPECT_EQ(LanguageManager::Inst()->GetLanguage(), "xx");
  // Presence of the key decides, not its content. GetSaveLanguage looks at the preferences on each
  // call, without another OnInit, and falls back to the system language once the key is deleted.
  Engine::Preferences::SetString(kKey, "");
  EXPECT_EQ(LanguageManager::Inst()->GetSaveLanguage(), "");
  Engine::Preferences::DeleteKey(kKey);
  EXPECT_EQ(LanguageManager::Inst()->GetSaveLanguage(), "de");
}

TEST(LanguageManager, LivesOnItsOwnPersistentObject) {
  LanguageApp app;
  LanguageManager* manager = LanguageManager::Inst();
  EXPECT_EQ(LanguageManager::Inst(), manager);
  ASSERT_NE(manager->rootTran(), nullptr);
  EXPECT_EQ(manager->rootTran()->name(), "[Inst - LanguageManager]");
  EXPECT_EQ(manager->gameObject(), manager->rootTran());
}

}  // namespace
