#pragma once
// A started app for the bundle manager: temporary app and data folders, a Player on the
// virtual clock, the engine's error log collected, and bundles built by the builder into
// the app's read-only Res/ folder. Background loads run on the real bundle workers; every
// wait is a bounded loop of physics steps.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BundleFixture.h"
#include "core/ProcessState.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "resources/ResourcesManager.h"

namespace VornTest {

using Vorn::ResourcesManager;
using Strings = std::vector<std::string>;
using BundlePtr = Vorn::AssetBundlePtr;

class ResourcesManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Application::Configure({dir.path() / "app", dir.path() / "data", dir.path() / "cache"});
    player = std::make_unique<Engine::Player>();
    // Frames of half a physics step: never two steps in one frame, so Step() is one pass.
    player->SetFrameDelta(0.01);
    stepHook = player->AddFixedStepHook([this] { ++steps; });
    listener = Engine::Debug::AddLogListener([this](const std::string& text, const std::string&, Engine::LogType type) {
      // The manager's own errors; other areas' start-up lines are theirs to test.
      if (type == Engine::LogType::Error && text.starts_with("[ERROR]: ")) errors.push_back(text);
    });
  }

  void TearDown() override {
    Engine::Debug::RemoveLogListener(listener);
    player.reset();
    Vorn::ResetProcessStateForTests();
  }

  fs::path resDir() const { return dir.path() / "app/Data/StreamingAssets/Res"; }

  void Build(const std::vector<BundleSpec>& bundles) { BuildBundles(dir.path() / "src", resDir(), bundles); }

  // The manager through its singleton, started, with the manifest read.
  ResourcesManager& Manager() {
    if (mgr == nullptr) {
      mgr = ResourcesManager::Inst();
      EXPECT_NE(mgr, nullptr);
      player->RunFrames(1);  // its Start; from now on its passes run in every physics step
      mgr->OnInit();
    }
    return *mgr;
  }

  // Exactly one physics step: the three passes run once.
  void Step() {
    int target = steps + 1;
    ASSERT_TRUE(player->RunUntil([&] { return steps >= target; }, 4));
  }

  // Physics steps until pred holds; false after `limit` steps.
  bool StepUntil(const std::function<bool()>& pred, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
      if (pred()) return true;
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // background opens run in real time
    }
    return pred();
  }

  int RefCount(const std::string& name) {
    auto slot = Manager().FindSlot(name);
    return slot ? slot->refCount : -1;
  }

  int ErrorsWith(const std::string& text) const {
    int n = 0;
    for (const auto& e : errors) n += e.find(text) != std::string::npos;
    return n;
  }

  // "a.ab" <- "b.ab" <- "c.ab": a needs b, b needs c; the manifest lists a as needing both.
  void BuildChain() {
    Build({{"a.ab", {{"text", "A"}}, {"b.ab"}}, {"b.ab", {{"text", "B"}}, {"c.ab"}}, {"c.ab", {{"text", "C"}}, {}},
           {"d.ab", {{"text", "D"}}, {"c.ab"}}, {"x.ab", {{"text", "X"}}, {}}});
  }

  // l0.ab ... l<n-1>.ab without dependencies.
  void BuildMany(int n) {
    std::vector<BundleSpec> bundles;
    for (int i = 0; i < n; ++i) bundles.push_back({"l" + std::to_string(i) + ".ab", {{"text", std::to_string(i)}}, {}});
    bundles.push_back({"x.ab", {{"text", "X"}}, {}});
    Build(bundles);
  }

  TempDir dir;
  std::unique_ptr<Engine::Player> player;
  ResourcesManager* mgr = nullptr;
  int steps = 0;
  Engine::HookId stepHook = 0;
  Engine::Debug::ListenerId listener = 0;
  Strings errors;
};

}  // namespace VornTest
