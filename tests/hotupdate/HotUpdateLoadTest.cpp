// The network check under load: a thousand downloads in one check, and manifests of
// 100,000 entries.
#include <gtest/gtest.h>

#include <future>

#include "HotCheckFixture.h"
#include "hotupdate/BackgroundWork.h"

namespace {

using namespace HotTest;

// Many downloads in one check: every file arrives, every stage 5 counts, and the outer files
// record them all.
TEST_F(HotUpdateTest, AThousandDownloadsInOneCheckAllArriveAndAreRecorded) {
  constexpr int kFiles = 1000;
  Revisions(5, 0, 6);
  std::string manifest;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "many/f" + std::to_string(i) + ".lua";
    manifest += ManifestLine(name, "m" + std::to_string(i), 10);
    Server("Lua/" + name, "return " + std::to_string(i));
  }
  Server("src_versions_streaming", manifest);
  RunFullCheck();

  ASSERT_EQ(stages.size(), static_cast<std::size_t>(kFiles + 6));
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(stages[3 + i], (Stage{5, i + 1, kFiles, ""})) << i;
  EXPECT_EQ(Codes(std::vector<Stage>(stages.end() - 3, stages.end())), (std::vector<int>{6, 7, 8}));
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "many/f" + std::to_string(i) + ".lua";
    ASSERT_EQ(ReadFile(app->outer() / "Lua" / name), "return " + std::to_string(i)) << name;
    ASSERT_EQ(server.Requests("/Lua/" + name), 1) << name;
  }
  EXPECT_EQ(Vorn::Exclude::ParseManifest(ReadFile(app->outer() / "src_versions_streaming")).table.size(),
            static_cast<std::size_t>(kFiles));
  EXPECT_EQ(SrcList().size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "6");
}

// A manifest of 100,000 entries is read and compared on the background worker: with the
// worker held up, frames go on and the check simply waits; released, it gives the right
// answer. (How long the main thread is held per frame is measured by the benchmark.)
TEST_F(HotUpdateTest, AHundredThousandEntryManifestIsReadOffTheMainThread) {
  constexpr int kEntries = 100000;
  Revisions(5, 6, 7);
  std::string inner, outer, net;
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "big/f" + std::to_string(i) + ".lua";
    inner += ManifestLine(name, "i" + std::to_string(i), 10);
    // Every tenth outer entry differs from the inner one; the server changes ten files.
    outer += ManifestLine(name, i % 10 == 0 ? "o" + std::to_string(i) : "i" + std::to_string(i), 10);
    net += ManifestLine(name, i % 10000 == 1 ? "n" + std::to_string(i) : (i % 10 == 0 ? "o" : "i") + std::to_string(i), 10);
  }
  Inner("src_versions_streaming", inner);
  Outer("src_versions_streaming", outer);
  Server("src_versions_streaming", net);
  for (int i = 1; i < kEntries; i += 10000) Server("Lua/big/f" + std::to_string(i) + ".lua", "changed");

  // Holds the worker until released.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto blocker = Vorn::Exclude::BackgroundWorker::Shared().Run([released] {
    released.wait();
    return 0;
  });
  bool inOutDone = false;
  HotUpdateController::Builder()->StartCheckInOut([&] { inOutDone = true; });
  app->RunFrames(100);
  EXPECT_FALSE(inOutDone) << "the check waits for the worker, the frames do not";
  release.set_value();
  ASSERT_TRUE(app->RunUntil([&] { return inOutDone; }));
  EXPECT_EQ(SrcList().size(), static_cast<std::size_t>(kEntries / 10));

  StartHot();
  ASSERT_TRUE(app->RunUntil([&] { return endCalls == 1; }));
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 8}));
  const auto written = Vorn::Exclude::ParseManifest(ReadFile(app->outer() / "src_versions_streaming")).table;
  EXPECT_EQ(written.size(), static_cast<std::size_t>(kEntries));
  EXPECT_EQ(written.Find("big/f10001.lua")->md5, "n10001");
  EXPECT_EQ(SrcList().size(), static_cast<std::size_t>(kEntries / 10 + 10));
}

}  // namespace
