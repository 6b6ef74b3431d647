/*
 * Tests the manager base class, which creates one host object per type on first use of Inst, and
 * the ToolBar frame counter. AudioLike and LanguageLike are two minimal managers that show the
 * per-type state stays separate. Both halves drive a TestApp frame by frame, so destruction and
 * timing follow the simulated frames.
 */
#include <gtest/gtest.h>

#include "TestApp.h"
#include "core/Singleton.h"
#include "core/ToolBar.h"
#include "engine/GameObject.h"
#include "engine/Object.h"

namespace {

using VornTest::TestApp;

class AudioLike final : public Vorn::Singleton<AudioLike> {
 public:
  void OnInit() override { ++inits; }
  int inits = 0;
};

class LanguageLike final : public Vorn::Singleton<LanguageLike> {};

// Changes the scene: the objects it counts end up inactive, so a second call with the same name
// returns 0. Call it last.
int CountObjectsNamed(const std::string& name) {
  int count = 0;
  while (Engine::GameObject* found = Engine::GameObject::Find(name)) {
    ++count;
    found->SetActive(false);  // Find sees active objects only; hide it to look for another
  }
  return count;
}

TEST(Singleton, OneHostObjectPerManagerCreatedOnFirstUse) {
  TestApp app;
  app.Start();
  EXPECT_EQ(Engine::GameObject::Find("[Inst - AudioLike]"), nullptr);

  AudioLike* audio = AudioLike::Inst();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(AudioLike::Inst(), audio);
  EXPECT_EQ(audio->inits, 0);  // Inst never calls OnInit

  Engine::GameObject* host = audio->gameObject();
  EXPECT_EQ(host->name(), "[Inst - AudioLike]");
  EXPECT_EQ(audio->rootTran(), host);
  EXPECT_TRUE(host->dontDestroyOnLoad());

  LanguageLike* language = LanguageLike::Inst();
  ASSERT_NE(language, nullptr);
  EXPECT_NE(language->gameObject(), host);
  EXPECT_EQ(language->gameObject()->name(), "[Inst - LanguageLike]");

  EXPECT_EQ(CountObjectsNamed("[Inst - AudioLike]"), 1);
}

TEST(Singleton, DestroyedManagerStaysGoneOthersLive) {
  TestApp app;
  app.Start();
  AudioLike* audio = AudioLike::Inst();
  LanguageLike* language = LanguageLike::Inst();
  ASSERT_TRUE(audio && language);

  Engine::Destroy(audio->gameObject());
  // Destroy takes effect as frames run, so one frame has to pass before the quit flag and the
  // missing host are checked.
  app.player().RunFrames(1);
  EXPECT_TRUE(AudioLike::applicationIsQuit());
  EXPECT_EQ(AudioLike::Inst(), nullptr);
  EXPECT_EQ(Engine::GameObject::Find("[Inst - AudioLike]"), nullptr);  // no new host object

  EXPECT_FALSE(LanguageLike::applicationIsQuit());
  // The quit flag is kept per manager type; losing one leaves the other with the same instance.
  EXPECT_EQ(LanguageLike::Inst(), language);
}

TEST(ToolBar, MeasuresFramesOverTenthsOfASecond) {
  TestApp app;
  app.Start();
  Vorn::Exclude::ToolBar* bar = Vorn::Exclude::ToolBar::RunToolBar();
  EXPECT_TRUE(app.Logged("============= RunningToolBar ============="));
  ASSERT_NE(Engine::GameObject::Find("ToolBar"), nullptr);
  ASSERT_TRUE(Vorn::Exclude::ToolBar::fontStyle);
  EXPECT_EQ(Vorn::Exclude::ToolBar::fontStyle->fontSize, 40);
  EXPECT_FALSE(Vorn::Exclude::ToolBar::fontStyle->normalBackground);

  // At 1/60 s per frame, 120 frames are two simulated seconds, enough for many refreshes before
  // fps is read.
  app.player().SetFrameDelta(1.0 / 60.0);
  app.player().RunFrames(120);
  EXPECT_NEAR(bar->fps(), 60.0f, 3.0f);

  // Between refreshes only frames are counted.
  const float last = bar->lastUpdateShowTime();
  // Stops right at a refresh, when the frame count starts again from zero. Starting elsewhere, the
  // five frames below could cross the next refresh and the count would not be exactly 5.
  app.player().RunUntil([&] { return bar->lastUpdateShowTime() != last; }, 20);
  const float refreshed = bar->lastUpdateShowTime();
  app.player().RunFrames(5);  // 5/60 s < 0.1 s
  EXPECT_EQ(bar->lastUpdateShowTime(), refreshed);
  EXPECT_EQ(bar->framesSinceRefresh(), 5);
}

}  // namespace
