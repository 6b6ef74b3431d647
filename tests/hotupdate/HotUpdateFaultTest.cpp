// The network check when the update server misbehaves: nothing that was already in the
// writable data directory is lost, the check ends, and the next check repairs what the
// broken one left.
#include <gtest/gtest.h>

#include "HotCheckFixture.h"

namespace {

using namespace HotTest;

// An earlier update left revision 6 with an old a.lua; the server's revision 7 changes a.lua
// and adds b.lua and c.lua.
struct ServerFaultTest : HotUpdateTest {
  void SetUp() override {
    Revisions(5, 6, 7);
    Outer("src_versions_streaming", ManifestLine("a.lua", "a6"));
    Outer("Lua/a.lua", "return 'old a'");
    // The sizes are the files' own: a staged download is held to its entry's size.
    Server("src_versions_streaming", ManifestLine("a.lua", "a7", 51) + ManifestLine("b.lua", "b7", 10) +
                                         ManifestLine("c.lua", "c7", 10));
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

// Both sides change; the script manifest cannot be had while the resource side downloads.
// The script side fails as a failed file does, staged or not; an empty manifest that did
// arrive is no failure.
TEST_F(ServerFaultTest, AServerManifestThatCannotBeFetchedFailsItsSideAndTheNextCheckRepairsIt) {
  struct Case {
    const char* what;
    void (*breakIt)(UpdateServer&);  // null: the manifest arrives, empty
  } cases[] = {
      {"status 503 on every try", [](UpdateServer& s) { s.FailWith("/src_versions_streaming", 503); }},
      {"status 404", [](UpdateServer& s) { s.FailWith("/src_versions_streaming", 404); }},
      {"an answer that never comes", [](UpdateServer& s) { s.Hold("/src_versions_streaming"); }},
      {"an empty manifest", nullptr},
  };
  const std::string manifest = ReadFile(server.root() / "src_versions_streaming");
  for (const bool staged : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (staged ? ", staged" : ""));
      app.reset();
      std::vector<std::string> definitions = {"iHotStallSeconds:1", "iHotRetries:1"};
      if (staged) definitions.push_back("bHotStaged:true");
      app = std::make_unique<App>(server.url(), definitions);
      SetUp();
      endCalls = 0;
      Inner("res_revision", "1");
      Server("res_revision", "2");
      Server("res_versions_streaming", ManifestLine("x.ab", "x2", 8));
      Server("Res/x.ab", "bundle 2");
      if (c.breakIt) {
        c.breakIt(server);
      } else {
        Server("src_versions_streaming", "");
      }
      RunFullCheck();

      EXPECT_EQ(ReadFile(app->outer() / "Res/x.ab"), "bundle 2");
      EXPECT_EQ(ReadFile(app->outer() / "res_revision"), "2") << "the other side is whole";
      EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua"), "return 'old a'");
      if (!c.breakIt) {
        EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
        EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "7") << "an empty manifest lists no file to fetch";
        Server("src_versions_streaming", manifest);
        continue;
      }
      EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, -1, 4, 5, 6, 7, 8}));
      EXPECT_EQ(std::count(stages.begin(), stages.end(),
                           Stage{-1, 1, 1, server.url() + "/src_versions_streaming is download fail"}),
                1)
          << ::testing::PrintToString(stages);
      EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "6") << "the script side is not recorded as updated";
      EXPECT_EQ(endCalls, 1);

      server.Heal("/src_versions_streaming");
      server.Release("/src_versions_streaming");
      ExpectRepairedByTheNextCheck(3);
    }
  }
}

}  // namespace
