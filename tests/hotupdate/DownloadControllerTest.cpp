// The file downloader against a real HTTP server on loopback and real files.
#include <gtest/gtest.h>

#include "HotUpdateApp.h"
#include "engine/GameObject.h"
#include "hotupdate/DownloadController.h"

namespace {

using namespace HotTest;
using Vorn::DownloadController;

// Drives single download jobs from start to end against a loopback server and checks the files,
// states and log lines they leave. A job comes from the controller's table, which is keyed by URL,
// and moves forward while the app runs frames, so the tests pump the loop until the job reports
// done. The members are built in declaration order: the app needs the server's URL, and the save
// folder needs the app's outer folder.
struct DownloaderTest : ::testing::Test {
  UpdateServer server;
  App app{server.url()};
  fs::path saveDir = app.outer() / "Lua";

  // Starts the job at once and runs frames until it ends, whether it succeeded or not, so callers
  // check Suc() themselves. Builder gives null while a job for the same URL is unfinished; the
  // null is then recorded as a failure and returned.
  std::shared_ptr<Vorn::DownNode> Fetch(const std::string& path, const fs::path& savePath) {
    auto node = DownloadController::Builder(server.url() + path, savePath.string(), true);
    EXPECT_TRUE(node);
    if (node) {
      EXPECT_TRUE(app.RunUntil([&] { return node->IsDone(); }));
    }
    return node;
  }
};

TEST_F(DownloaderTest, AJobBuiltWithoutRunWaitsUntilDownloadIsCalled) {
  server.Put("Lua/a.lua", "return 'a'");
  auto node = DownloadController::Builder(server.url() + "/Lua/a.lua", (saveDir / "a.lua").string(), false);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->State(), "Download has not started yet");
  // Twenty frames give a wrongly started job the chance to reach the server before the request
  // count is checked.
  app.RunFrames(20);
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 0);
  EXPECT_FALSE(node->IsPlaying());

  node->Download();
  EXPECT_TRUE(node->IsPlaying());
  EXPECT_EQ(node->State(), "Downloading...");
  ASSERT_TRUE(app.RunUntil([&] { return node->IsDone(); }));
  EXPECT_TRUE(node->Suc());
  EXPECT_FALSE(node->IsPlaying());
  EXPECT_EQ(node->State(), "Download is Done");
  EXPECT_EQ(ReadFile(saveDir / "a.lua"), "return 'a'");
  EXPECT_FALSE(fs::exists(saveDir / "a.lua.tmp"));
}

// Being unfinished is enough to block the URL, even for a job that was never started. The
// different save path and the request to run at once make no difference.
TEST_F(DownloaderTest, ASecondBuilderForAnUnfinishedUrlGivesNullAndTheTableKeepsTheFirst) {
  const std::string url = server.url() + "/Lua/a.lua";
  auto first = DownloadController::Builder(url, (saveDir / "a.lua").string(), false);
  EXPECT_EQ(DownloadController::Builder(url, (saveDir / "other.lua").string(), true), nullptr);
  EXPECT_EQ(DownloadController::GetDownNode(url), first);
  EXPECT_EQ(first->SavePath(), (saveDir / "a.lua").string());
  EXPECT_EQ(first->Url(), url);
}

TEST_F(DownloaderTest, DownloadOnARunningOrFinishedJobOnlyReportsItsState) {
  server.Put("Lua/a.lua", "a");
  // Holding the answer keeps the job running for certain when Download is called on it; otherwise
  // it could already have finished.
  server.Hold("/Lua/a.lua");
  auto node = DownloadController::Builder(server.url() + "/Lua/a.lua", (saveDir / "a.lua").string(), true);
  ASSERT_TRUE(app.RunUntil([&] { return server.Requests("/Lua/a.lua") == 1; }));
  std::vector<std::string> told;
  // The callback gets the state at the moment of the call and is not kept for later. Were it told
  // again at the end, the list below would hold three entries instead of two.
  node->Download([&](const std::string& state) { told.push_back(state); });
  server.Release("/Lua/a.lua");
  ASSERT_TRUE(app.RunUntil([&] { return node->IsDone(); }));
  node->Download([&](const std::string& state) { told.push_back(state); });
  // A null callback is accepted on a finished job.
  node->Download(nullptr);
  app.RunFrames(20);
  EXPECT_EQ(told, (std::vector<std::string>{"Downloading...", "Download is Done"}));
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 1);
}

TEST_F(DownloaderTest, ASuccessfulDownloadReplacesTheOldFileAndCreatesFolders) {
  server.Put("Res/ui/deep/x.ab", "new bytes");
  const fs::path target = app.outer() / "Res" / "ui" / "deep" / "x.ab";
  auto node = Fetch("/Res/ui/deep/x.ab", target);
  EXPECT_TRUE(node->Suc());
  EXPECT_EQ(ReadFile(target), "new bytes");

  server.Put("Res/ui/deep/y.ab", "second");
  // The old text has 26 characters and the new one 6, so writing over it without truncating would
  // leave a visible tail.
  WriteFile(app.outer() / "Res" / "y.ab", "old content that is longer");
  EXPECT_TRUE(Fetch("/Res/ui/deep/y.ab", app.outer() / "Res" / "y.ab")->Suc());
  EXPECT_EQ(ReadFile(app.outer() / "Res" / "y.ab"), "second");
}

TEST_F(DownloaderTest, FailedTransfersEndUnsuccessfulWithOneLogLineAndTouchNoFile) {
  server.Put("Lua/gone.lua", "never served");
  server.FailWith("/Lua/gone.lua", 404);
  server.FailWith("/Lua/broken.lua", 500);
  // A port that nobody listens on covers the failure with no HTTP status at all, beside the 404
  // and the 500.
  const int closed = ClosedPort();
  struct Case {
    std::string url;
    std::string file;
  } cases[] = {
      {server.url() + "/Lua/gone.lua", "gone.lua"},
      {server.url() + "/Lua/broken.lua", "broken.lua"},
      {"http://127.0.0.1:" + std::to_string(closed) + "/Lua/x.lua", "x.lua"},
  };
  for (const auto& c : cases) {
    WriteFile(saveDir / c.file, "old");
    // The log keeps growing over the cases, so each one is measured against the count taken just
    // before it.
    const int before = app.LogLinesStartingWith("Load Fail: ");
    auto node = DownloadController::Builder(c.url, (saveDir / c.file).string(), true);
    ASSERT_TRUE(node);
    ASSERT_TRUE(app.RunUntil([&] { return node->IsDone(); })) << c.url;
    EXPECT_FALSE(node->Suc()) << c.url;
    EXPECT_FALSE(node->IsPlaying());
    EXPECT_EQ(node->State(), "Download is Done");
    EXPECT_EQ(app.LogLinesStartingWith("Load Fail: "), before + 1) << c.url;
    EXPECT_EQ(ReadFile(saveDir / c.file), "old") << c.url;
    EXPECT_FALSE(fs::exists(saveDir / (c.file + ".tmp"))) << c.url;
  }
}

TEST_F(DownloaderTest, AFailedWriteKeepsTheOldFileInPlace) {
  server.Put("Lua/a.lua", "new");
  WriteFile(saveDir / "a.lua", "old");
  // A folder under the temporary name blocks the write after the transfer itself has worked, which
  // shows that the target is not touched until the temporary file is complete.
  fs::create_directories(saveDir / "a.lua.tmp");  // the temporary file cannot be created
  auto node = Fetch("/Lua/a.lua", saveDir / "a.lua");
  EXPECT_FALSE(node->Suc());
  EXPECT_EQ(ReadFile(saveDir / "a.lua"), "old");
  EXPECT_EQ(app.LogLinesStartingWith("Load Fail: "), 1);

  // A save path without any folder cannot be written either.
  auto bare = DownloadController::Builder(server.url() + "/Lua/a.lua?bare", "a.lua", true);
  ASSERT_TRUE(app.RunUntil([&] { return bare->IsDone(); }));
  EXPECT_FALSE(bare->Suc());
}

TEST_F(DownloaderTest, AnEndedJobIsReplacedByAFreshOneSoTheFileCanBeFetchedAgain) {
  const std::string url = server.url() + "/Lua/a.lua";
  server.FailWith("/Lua/a.lua", 404);
  auto failed = Fetch("/Lua/a.lua", saveDir / "a.lua");
  EXPECT_FALSE(failed->Suc());

  server.Heal("/Lua/a.lua");
  server.Put("Lua/a.lua", "second try");
  auto retry = Fetch("/Lua/a.lua", saveDir / "a.lua");
  // The test still holds the failed job, so its address cannot be reused and differing pointers
  // prove that a new job was made.
  ASSERT_NE(retry, failed);
  EXPECT_TRUE(retry->Suc());
  EXPECT_EQ(DownloadController::GetDownNode(url), retry);
  EXPECT_EQ(ReadFile(saveDir / "a.lua"), "second try");
  // The old job stays as it ended.
  EXPECT_TRUE(failed->IsDone());
  EXPECT_FALSE(failed->Suc());
}

TEST_F(DownloaderTest, GetDownNodeOfAnUnknownUrlIsNullAndCreatesTheController) {
  // This check has to come first, because the GetDownNode call below creates the object even
  // though it finds no job.
  EXPECT_EQ(Engine::GameObject::Find("DownloadManager"), nullptr);
  EXPECT_EQ(DownloadController::GetDownNode(server.url() + "/nothing"), nullptr);
  Engine::GameObject* object = Engine::GameObject::Find("DownloadManager");
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object->GetComponent<DownloadController>(), nullptr);
  EXPECT_TRUE(object->dontDestroyOnLoad());
}

}  // namespace
