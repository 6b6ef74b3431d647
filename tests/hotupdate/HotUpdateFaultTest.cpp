// The network check when the update server misbehaves, and under load: nothing that was
// already in the writable data directory is lost, the check ends, and the next check repairs
// what the broken one left.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "HotCheckFixture.h"
#include "hotupdate/BackgroundWork.h"

namespace {

using namespace HotTest;

// An earlier update left revision 6 with an old a.lua; the server's revision 7 changes a.lua
// and adds b.lua and c.lua.
struct ServerFaultTest : HotUpdateTest {
  void SetUp() override {
    Inner("src_revision", "5");
    Inner("res_revision", "1");
    Outer("src_revision", "6");
    Outer("src_versions_streaming", ManifestLine("a.lua", "a6"));
    Outer("Lua/a.lua", "return 'old a'");
    Server("src_revision", "7");
    Server("res_revision", "0");
    Server("src_versions_streaming", ManifestLine("a.lua", "a7") + ManifestLine("b.lua", "b7") + ManifestLine("c.lua", "c7"));
    Server("Lua/a.lua", "return 'new a, long enough to be cut in the middle'");
    Server("Lua/b.lua", "return 'b'");
    Server("Lua/c.lua", "return 'c'");
  }

  // downloads: how many files the next check fetches again.
  void ExpectRepairedByTheNextCheck(int downloads = 1) {
    RunFullCheck();
    std::vector<int> expected = {1, 2, 4};
    expected.insert(expected.end(), static_cast<std::size_t>(downloads), 5);
    expected.insert(expected.end(), {6, 7, 8});
    EXPECT_EQ(Codes(stages), expected);
    EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua"), "return 'new a, long enough to be cut in the middle'");
    EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "7");
    EXPECT_EQ(Names(ReadFile(app->outer() / "src_versions_streaming")),
              (std::vector<std::string>{"a.lua=a7", "b.lua=b7", "c.lua=c7"}));
  }
};

TEST_F(ServerFaultTest, ABrokenAnswerFailsOnlyItsFileAndKeepsTheOldCopy) {
  struct Case {
    const char* what;
    void (*breakIt)(UpdateServer&);
  } cases[] = {
      {"connection dropped mid-body", [](UpdateServer& s) { s.DropMidBody("/Lua/a.lua"); }},
      {"status 500", [](UpdateServer& s) { s.FailWith("/Lua/a.lua", 500); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.reset();
    app = std::make_unique<App>(server.url());
    SetUp();
    c.breakIt(server);
    RunFullCheck();

    EXPECT_EQ(Codes(stages).front(), 1);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), Stage{-1, 1, 1, server.url() + "/Lua/a.lua is download fail"}), 1)
        << ::testing::PrintToString(stages);
    EXPECT_EQ(stages[stages.size() - 4], (Stage{5, 3, 3, ""}));
    EXPECT_EQ(endCalls, 1);
    EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua"), "return 'old a'") << "the old file stays whole";
    EXPECT_FALSE(fs::exists(app->outer() / "Lua/a.lua.tmp"));
    EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "6");
    EXPECT_EQ(Names(ReadFile(app->outer() / "src_versions_streaming")),
              (std::vector<std::string>{"a.lua=a6", "b.lua=b7", "c.lua=c7"}))
        << "the files that arrived are recorded, the failed one keeps its old entry";

    server.Heal("/Lua/a.lua");
    server.Release("/Lua/a.lua");
    ExpectRepairedByTheNextCheck();
    endCalls = 0;
  }
}

TEST_F(ServerFaultTest, AStalledAnswerHoldsOnlyItsFileWhileFramesGoOnAndFinishesWhenTheServerResumes) {
  server.StallMidBody("/Lua/a.lua");
  RunInOut();
  StartHot();
  ASSERT_TRUE(app->RunUntil([&] { return std::count(stages.begin(), stages.end(), Stage{5, 2, 3, ""}) == 1; }));
  app->RunFrames(300);  // the frames go on; the check waits for its last file
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5}));
  EXPECT_EQ(endCalls, 0);
  EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua"), "return 'old a'");
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "6");

  server.Release("/Lua/a.lua");
  ASSERT_TRUE(app->RunUntil([&] { return endCalls == 1; }));
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5, 5, 6, 7, 8}));
  EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua"), "return 'new a, long enough to be cut in the middle'");
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "7");
}

TEST_F(ServerFaultTest, ACheckClosedDuringAStallLeavesTheOldFilesAndTheNextCheckFinishesIt) {
  server.StallMidBody("/Lua/a.lua");
  RunInOut();
  HotUpdateController* hot = StartHot();
  ASSERT_TRUE(app->RunUntil([&] { return std::count(stages.begin(), stages.end(), Stage{5, 2, 3, ""}) == 1; }));
  hot->Close();
  app->RunFrames(50);
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "6");
  EXPECT_EQ(ReadFile(app->outer() / "src_versions_streaming"), ManifestLine("a.lua", "a6"))
      << "a stopped check writes no outer file";

  server.Release("/Lua/a.lua");
  // b.lua and c.lua arrived but were never recorded, so they are fetched again.
  ExpectRepairedByTheNextCheck(3);
  EXPECT_EQ(endCalls, 1) << "only the check that ran to its end called endCall";
}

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
