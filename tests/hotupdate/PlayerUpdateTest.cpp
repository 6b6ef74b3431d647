// The hot update as a player runs it: releases built with vorn-pack, an update server on
// loopback, and vorn-player as a child process on an app folder whose package is the first
// release. The game's own main.lua drives the checks through the scripting surface and
// prints what it saw, so every run here is a real start of the app, a real crash (SIGKILL)
// or a real write failure (a file size limit on the child).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "HotUpdateApp.h"
#include "PlayerGameScripts.h"
#include "ToolProcess.h"
#include "hotupdate/files/VersionFiles.h"
#include "util/Md5.h"

namespace {

using namespace HotTest;

// A game folder, its releases, and one app folder with its writable data directory.
class PlayerGame {
 public:
  fs::path game() const { return work_.path() / "game"; }
  fs::path app() const { return work_.path() / "app"; }
  fs::path data() const { return work_.path() / "data"; }
  fs::path release(int revision) const { return work_.path() / ("release" + std::to_string(revision)); }
  fs::path server(int revision) const { return release(revision) / "server"; }

  // Writes the game's sources for one revision: the driver, ui/greet.lua saying the
  // revision, and the extra files given (name under the game folder -> content).
  void Sources(int revision, const std::map<std::string, std::string>& extra = {}) {
    fs::remove_all(game());
    WriteFile(game() / "Lua" / "main.lua", kPlayerDriver);
    WriteFile(game() / "Lua" / "ui" / "greet.lua", "return 'hello from " + std::to_string(revision) + "'\n");
    WriteFile(game() / "Res" / "ui.ab", "bundle bytes");
    for (const auto& [name, content] : extra) WriteFile(game() / name, content);
  }

  void Release(int revision) {
    std::string output;
    const int rc = RunTool("vorn-pack", {"release", game().string(), release(revision).string(), "--revision",
                                         std::to_string(revision), "--quiet"},
                           &output);
    ASSERT_EQ(rc, 0) << output;
  }

  // The app folder with the package copy of a release and the update server's address.
  void InstallPackage(int revision, const std::string& hotUrl, const std::vector<std::string>& definitions = {}) {
    fs::create_directories(app() / "Data");
    fs::copy(release(revision) / "package", app() / "Data" / "StreamingAssets", fs::copy_options::recursive);
    std::string definition = "sHotUrl:" + hotUrl + "\r\n";
    for (const auto& line : definitions) definition += line + "\r\n";
    WriteFile(app() / "Data" / "StreamingAssets" / "Definition", definition);
    WriteFile(app() / "Data" / "Resources" / "Android.txt", "com.vorn.devgame.NativeBridge");
    WriteFile(app() / "Data" / "scene.json", kPlayerScene);
  }

  std::vector<std::string> PlayerArgs() const {
    return {app().string(), "--data", data().string(), "--seconds", "150"};
  }

  // One start of the app that runs both checks to their end.
  std::string RunPlayer(ChildProcess::Options options = {}) {
    ChildProcess player("vorn-player", PlayerArgs(), options);
    EXPECT_TRUE(player.started());
    EXPECT_EQ(player.Wait(), 0) << player.output();
    EXPECT_NE(player.output().find("hot: end"), std::string::npos) << player.output();
    return player.output();
  }

  std::string Outer(const std::string& name) const { return ReadFile(data() / name); }

 private:
  TempDir work_;
};

// The entries of a manifest text as sorted "name=md5" texts, leaving out one name.
std::vector<std::string> Entries(const std::string& manifest, const std::string& leaveOut = {}) {
  std::vector<std::string> names;
  for (const auto& e : Vorn::Exclude::ParseManifest(manifest).table) {
    if (e->fileName != leaveOut) names.push_back(e->fileName + "=" + e->md5);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Waits (bounded) until the file holds exactly the given bytes.
bool WaitForFile(const fs::path& path, const std::string& content) {
  for (int i = 0; i < 30000; ++i) {
    if (ReadFile(path) == content) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool WaitForRequests(const UpdateServer& server, const std::string& path, int count) {
  for (int i = 0; i < 30000; ++i) {
    if (server.Requests(path) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(PlayerUpdate, AReleasedScriptReachesALaterRequireAndASecondStartFindsNothing) {
  PlayerGame g;
  g.Sources(1);
  g.Release(1);
  g.Sources(2);
  g.Release(2);
  ServeProcess serve(g.server(2));
  ASSERT_FALSE(serve.url().empty()) << "vorn-serve did not start";
  g.InstallPackage(1, serve.url());

  const std::string first = g.RunPlayer();
  EXPECT_EQ(LineAfter(first, "hot: started with "), "hello from 1");
  EXPECT_EQ(LineAfter(first, "hot: stages "), "1,2,4,5,6,7,8");
  EXPECT_EQ(LineAfter(first, "hot: now "), "hello from 2");
  EXPECT_EQ(ReadFile(g.data() / "Lua/ui/greet.lua"), ReadFile(g.server(2) / "Lua/ui/greet.lua"));
  EXPECT_FALSE(fs::exists(g.data() / "Lua/main.lua")) << "unchanged scripts are not downloaded";
  EXPECT_EQ(g.Outer("src_revision"), "2");
  EXPECT_EQ(g.Outer("res_revision"), "2");
  const auto outer = Vorn::Exclude::ParseManifest(g.Outer("src_versions_streaming")).table;
  const auto served = Vorn::Exclude::ParseManifest(ReadFile(g.server(2) / "src_versions_streaming")).table;
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer.Find("ui/greet.lua")->md5, served.Find("ui/greet.lua")->md5);

  const std::string second = g.RunPlayer();
  EXPECT_EQ(LineAfter(second, "hot: started with "), "hello from 2") << "the in/out check lists the outer copy";
  EXPECT_EQ(LineAfter(second, "hot: stages "), "1,3,8");
  EXPECT_EQ(LineAfter(second, "hot: now "), "hello from 2");
}

TEST(PlayerUpdate, AStartKilledMidUpdateLosesNothingAndTheNextUpdateRepairsIt) {
  UpdateServer server;
  PlayerGame g;
  const std::map<std::string, std::string> r2 = {{"Lua/ui/a.lua", "return 'a2'\n"}, {"Lua/ui/b.lua", "return 'b2'\n"}};
  const std::map<std::string, std::string> r3 = {{"Lua/ui/a.lua", "return 'a3'\n"}, {"Lua/ui/b.lua", "return 'b3'\n"}};
  g.Sources(1, r2);
  g.Release(1);
  g.Sources(2, r2);
  g.Release(2);
  g.Sources(3, r3);
  g.Release(3);
  g.InstallPackage(1, server.url());

  // Revision 2 arrives whole, so the writable directory holds an earlier update.
  fs::copy(g.server(2), server.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  g.RunPlayer();
  ASSERT_EQ(g.Outer("src_revision"), "2");
  const std::string manifestBefore = g.Outer("src_versions_streaming");

  // Revision 3: greet.lua is held by the server, so the start is killed with a.lua and b.lua
  // already replaced and the outer files not yet rewritten.
  fs::copy(g.server(3), server.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  server.Hold("/Lua/ui/greet.lua");
  const int greetRequests = server.Requests("/Lua/ui/greet.lua");
  {
    ChildProcess player("vorn-player", g.PlayerArgs());
    ASSERT_TRUE(WaitForFile(g.data() / "Lua/ui/a.lua", ReadFile(g.server(3) / "Lua/ui/a.lua")));
    ASSERT_TRUE(WaitForFile(g.data() / "Lua/ui/b.lua", ReadFile(g.server(3) / "Lua/ui/b.lua")));
    ASSERT_TRUE(WaitForRequests(server, "/Lua/ui/greet.lua", greetRequests + 1));
    player.Kill();
    EXPECT_EQ(player.output().find("hot: end"), std::string::npos) << player.output();
  }
  EXPECT_EQ(g.Outer("src_revision"), "2") << "the revision of the earlier update is whole";
  EXPECT_EQ(g.Outer("src_versions_streaming"), manifestBefore);
  EXPECT_EQ(ReadFile(g.data() / "Lua/ui/greet.lua"), ReadFile(g.server(2) / "Lua/ui/greet.lua"));
  server.Release("/Lua/ui/greet.lua");

  // The next start runs, and its update brings every file of revision 3.
  const std::string repaired = g.RunPlayer();
  EXPECT_EQ(LineAfter(repaired, "hot: started with "), "hello from 2");
  EXPECT_EQ(LineAfter(repaired, "hot: stages "), "1,2,4,5,5,5,6,7,8");
  EXPECT_EQ(LineAfter(repaired, "hot: now "), "hello from 3");
  EXPECT_EQ(g.Outer("src_revision"), "3");
  EXPECT_EQ(Entries(g.Outer("src_versions_streaming")), Entries(ReadFile(g.server(3) / "src_versions_streaming"), "main.lua"))
      << "every changed file is recorded with the server's md5";
  for (const char* name : {"Lua/ui/a.lua", "Lua/ui/b.lua", "Lua/ui/greet.lua"}) {
    EXPECT_EQ(ReadFile(g.data() / name), ReadFile(g.server(3) / name)) << name;
  }
  EXPECT_EQ(LineAfter(g.RunPlayer(), "hot: stages "), "1,3,8");
}

TEST(PlayerUpdate, AnUpdateStoppedBeforeItsRevisionsIsRecordedByTheNextCheckThatFindsNothingToFetch) {
  UpdateServer server;
  PlayerGame g;
  g.Sources(1);
  g.Release(1);
  g.Sources(2);
  g.Release(2);
  g.Sources(3);
  g.Release(3);
  g.InstallPackage(1, server.url());
  fs::copy(g.server(2), server.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  g.RunPlayer();
  fs::copy(g.server(3), server.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  g.RunPlayer();
  ASSERT_EQ(g.Outer("src_revision"), "3");
  // What a start stopped after revision 3's files and manifests, before its revisions, leaves.
  WriteFile(g.data() / "src_revision", "2");
  WriteFile(g.data() / "res_revision", "2");

  const std::string next = g.RunPlayer();
  EXPECT_EQ(LineAfter(next, "hot: started with "), "hello from 3");
  EXPECT_EQ(LineAfter(next, "hot: stages "), "1,2,7,8") << "nothing is fetched again";
  EXPECT_EQ(g.Outer("src_revision"), "3");
  EXPECT_EQ(g.Outer("res_revision"), "3");
  EXPECT_EQ(LineAfter(g.RunPlayer(), "hot: stages "), "1,3,8");
}

TEST(PlayerUpdate, AFullDiskFailsTheUpdateWithoutLosingTheEarlierOneAndALaterStartRepairsIt) {
  // The child's file size limit stands for a disk that fills up: writes past it fail.
  constexpr std::uint64_t kLimit = 32 * 1024;
  struct Case {
    const char* what;
    std::map<std::string, std::string> r3;  // resources of revision 3
    std::string failure;                    // part of the stage -1 text
  };
  std::map<std::string, std::string> manyFiles;
  manyFiles["Res/big.ab"] = "r3 bundle";
  for (int i = 0; i < 500; ++i) manyFiles["Res/many/file" + std::to_string(i) + ".ab"] = "r3 " + std::to_string(i);
  const Case cases[] = {
      {"a download larger than the disk has room for", {{"Res/big.ab", std::string(kLimit * 2, 'x')}},
       "/Res/big.ab is download fail"},
      {"an outer manifest larger than the disk has room for", manyFiles, "res_versions_streaming is write fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateServer server;
    PlayerGame g;
    const std::map<std::string, std::string> r2 = {{"Res/big.ab", "small r2 bundle"}};
    g.Sources(1);
    g.Release(1);
    g.Sources(2, r2);
    g.Release(2);
    g.Sources(3, c.r3);
    g.Release(3);
    g.InstallPackage(1, server.url());
    fs::copy(g.server(2), server.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    g.RunPlayer();
    ASSERT_EQ(g.Outer("res_revision"), "2");
    const std::string resManifestBefore = g.Outer("res_versions_streaming");
    const std::string bigBefore = ReadFile(g.data() / "Res/big.ab");
    ASSERT_EQ(bigBefore, "small r2 bundle");

    fs::copy(g.server(3), server.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string full = g.RunPlayer({.fileSizeLimit = kLimit});
    EXPECT_NE(LineAfter(full, "hot: fail ").find(c.failure), std::string::npos) << full;
    EXPECT_EQ(LineAfter(full, "hot: stages ").substr(0, 6), "1,2,4,");
    EXPECT_TRUE(LineAfter(full, "hot: stages ").ends_with("6,7,8")) << full;
    EXPECT_EQ(LineAfter(full, "hot: now "), "hello from 3") << "the script side had room";
    EXPECT_EQ(g.Outer("src_revision"), "3");
    EXPECT_EQ(g.Outer("res_revision"), "2") << "the side that failed keeps its revision";
    EXPECT_EQ(g.Outer("res_versions_streaming"), resManifestBefore) << "the old manifest stays whole";
    if (c.r3.at("Res/big.ab").size() > kLimit) {
      EXPECT_EQ(ReadFile(g.data() / "Res/big.ab"), bigBefore) << "the old file stays whole";
      EXPECT_FALSE(fs::exists(g.data() / "Res/big.ab.tmp"));
    }

    const std::string repaired = g.RunPlayer();
    EXPECT_EQ(Count(repaired, "hot: fail "), 0) << repaired;
    EXPECT_EQ(g.Outer("res_revision"), "3");
    EXPECT_EQ(Entries(g.Outer("res_versions_streaming")),
              Entries(ReadFile(g.server(3) / "res_versions_streaming"), "ui.ab"))
        << "every resource but the unchanged ui.ab is recorded";
    for (const auto& [name, content] : c.r3) EXPECT_EQ(ReadFile(g.data() / name), content) << name;
    EXPECT_EQ(LineAfter(g.RunPlayer(), "hot: stages "), "1,3,8");
  }
}

// A game of kFiles modules that each say the revision; the driver prints which revisions
// the modules gave at the start (after the in/out check) and after the network check.
constexpr int kStagedFiles = 12;

std::map<std::string, std::string> StagedGame(int revision) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < kStagedFiles; ++i) {
    // Sizes differ, so the files finish at different times.
    files["Lua/ui/f" + std::to_string(i) + ".lua"] =
        "-- " + std::string(static_cast<std::size_t>(200 * (i + 1)), 'x') + "\nreturn '" + std::to_string(revision) + "'\n";
  }
  files["Lua/main.lua"] = R"(
local hot = CS.Vorn.HotUpdateController.Builder()
local function seen()
  local values, known = {}, {}
  for i = 0, )" + std::to_string(kStagedFiles - 1) + R"( do
    package.loaded['ui.f' .. i] = nil
    local value = require('ui.f' .. i)
    if not known[value] then
      known[value] = true
      values[#values + 1] = value
    end
  end
  table.sort(values)
  return table.concat(values, '+')
end
hot:StartCheckInOut(function()
  print('hot: started with ' .. seen())
  hot.endCall = function()
    print('hot: now ' .. seen())
    print('hot: end')
    CS.Engine.Application.Quit()
  end
  hot:StartHotCheck()
end)
)";
  return files;
}

TEST(PlayerUpdate, AStagedUpdateKilledAtAnyPointLeavesTheGameAWholeOldOrAWholeNewRevision) {
  UpdateServer server;
  PlayerGame g;
  g.Sources(1, StagedGame(1));
  g.Release(1);
  g.Sources(2, StagedGame(2));
  g.Release(2);
  g.Sources(3, StagedGame(3));
  g.Release(3);
  g.InstallPackage(1, server.url(), {"bHotStaged:true", "bHotVerify:true"});
  // An earlier update brought revision 2 whole; the server now has revision 3, which
  // changes every module.
  fs::copy(g.server(2), server.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_EQ(LineAfter(g.RunPlayer(), "hot: now "), "2");
  TempDir snapshot;
  fs::copy(g.data(), snapshot.path() / "data", fs::copy_options::recursive);
  fs::copy(g.server(3), server.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  // Kill points: while one file is held by the server (the others may have arrived), one
  // after another on the same writable directory; then, each from the revision 2 directory
  // again and followed by a whole start, at a few moments after the check began, which land
  // anywhere from the first request to the moves. Every start sees revision 2 or 3, never a
  // mix.
  struct Point {
    std::string hold;  // a path the server holds, killed once it is asked for
    int afterMs;       // or: killed this long after the game started, from revision 2
  };
  const std::vector<Point> points = {{"/Lua/ui/f0.lua", 0}, {"/Lua/ui/f11.lua", 0}, {"/src_versions_streaming", 0},
                                     {"/Lua/ui/f6.lua", 0}, {"", 0},  {"", 20},  {"", 60},  {"", 120}};
  for (const auto& point : points) {
    SCOPED_TRACE(point.hold.empty() ? "after " + std::to_string(point.afterMs) + " ms" : "holding " + point.hold);
    if (point.hold.empty()) {
      fs::remove_all(g.data());
      fs::copy(snapshot.path() / "data", g.data(), fs::copy_options::recursive);
    }
    const int requestsBefore = point.hold.empty() ? 0 : server.Requests(point.hold);
    if (!point.hold.empty()) server.Hold(point.hold);
    ChildProcess player("vorn-player", g.PlayerArgs());
    ASSERT_TRUE(player.WaitForOutput("hot: started with ")) << player.output();
    if (!point.hold.empty()) {
      ASSERT_TRUE(WaitForRequests(server, point.hold, requestsBefore + 1));
      // Every other module of revision 3 has arrived (into its place or into Staging/).
      for (int i = 0; i < kStagedFiles; ++i) {
        const std::string name = "Lua/ui/f" + std::to_string(i) + ".lua";
        if ("/" + name == point.hold) continue;
        const std::string wanted = ReadFile(g.server(3) / name);
        bool arrived = false;
        for (int wait = 0; wait < 30000 && !arrived; ++wait) {
          arrived = ReadFile(g.data() / name) == wanted || ReadFile(g.data() / "Staging" / name) == wanted;
          if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(arrived) << name;
      }
    } else if (point.afterMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(point.afterMs));
    }
    player.Kill();
    server.Release(point.hold);
    const std::string seen = LineAfter(player.output(), "hot: started with ");
    EXPECT_TRUE(seen == "2" || seen == "3") << player.output();
    if (point.hold.empty()) {
      const std::string next = g.RunPlayer();
      const std::string restarted = LineAfter(next, "hot: started with ");
      EXPECT_TRUE(restarted == "2" || restarted == "3") << next;
      EXPECT_EQ(LineAfter(next, "hot: now "), "3") << next;
    }
  }

  const std::string last = g.RunPlayer();
  const std::string start = LineAfter(last, "hot: started with ");
  EXPECT_TRUE(start == "2" || start == "3") << last;
  EXPECT_EQ(LineAfter(last, "hot: now "), "3") << last;
  EXPECT_EQ(g.Outer("src_revision"), "3");
  for (int i = 0; i < kStagedFiles; ++i) {
    const std::string name = "Lua/ui/f" + std::to_string(i) + ".lua";
    EXPECT_EQ(ReadFile(g.data() / name), ReadFile(g.server(3) / name)) << name;
  }
  EXPECT_FALSE(fs::exists(g.data() / "Staging/journal"));
  EXPECT_EQ(LineAfter(g.RunPlayer(), "hot: started with "), "3");
}

// A staged game whose writable directory holds revision 2 whole, with revision 3 on the
// server; Crash() lays out what a start that died after `done` of revision 3's moves leaves:
// every file in Staging/ with its manifest, revision, waiting record and journal, the first
// moves done and their old files in Staging/.replaced/.
class CrashedCommit {
 public:
  CrashedCommit() {
    g_.Sources(1, StagedGame(1));
    g_.Release(1);
    g_.Sources(2, StagedGame(2));
    g_.Release(2);
    g_.Sources(3, StagedGame(3));
    g_.Release(3);
    g_.InstallPackage(1, server_.url(), {"bHotStaged:true", "bHotVerify:true"});
    fs::copy(g_.server(2), server_.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    EXPECT_EQ(LineAfter(g_.RunPlayer(), "hot: now "), "2");
    fs::copy(g_.data(), snapshot_.path() / "data", fs::copy_options::recursive);
    fs::copy(g_.server(3), server_.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  PlayerGame& game() { return g_; }
  fs::path journal() const { return g_.data() / "Staging/journal"; }

  // head: the journal's first line; signed: its last line carries the md5 of the lines before.
  void Crash(std::size_t done, const std::string& head = "vorn staged moves 2", bool sign = true) {
    fs::remove_all(g_.data());
    fs::copy(snapshot_.path() / "data", g_.data(), fs::copy_options::recursive);
    const auto outer = Vorn::Exclude::ParseManifest(g_.Outer("src_versions_streaming")).table;
    const auto served = Vorn::Exclude::ParseManifest(ReadFile(g_.server(3) / "src_versions_streaming")).table;
    std::string manifest;
    std::vector<std::pair<std::string, std::string>> moves;
    for (const auto& entry : outer) {
      const auto* next = served.Find(entry->fileName);
      ASSERT_NE(next, nullptr) << entry->fileName;
      manifest += next->ToJson() + "\n";
      const std::string name = "Lua/" + entry->fileName;
      WriteFile(g_.data() / "Staging" / name, ReadFile(g_.server(3) / name));
      moves.emplace_back("Staging/" + name, name);
    }
    WriteFile(g_.data() / "Staging/Lua.staged", manifest);
    WriteFile(g_.data() / "Staging/src_versions_streaming", manifest);
    WriteFile(g_.data() / "Staging/src_revision", "3");
    moves.emplace_back("Staging/src_versions_streaming", "src_versions_streaming");
    moves.emplace_back("Staging/src_revision", "src_revision");
    std::string text = head + "\n";
    for (const auto& [from, to] : moves) text += "move\t" + from + "\t" + to + "\n";
    text += "drop\tStaging/Lua.staged\n";
    text += sign ? "end " + Vorn::Md5::LowerHex(Vorn::Md5::Compute(text)) + "\n" : "end\n";
    WriteFile(journal(), text);
    ASSERT_LT(done, moves.size());
    for (std::size_t k = 0; k < done; ++k) {
      const fs::path to = g_.data() / moves[k].second;
      const fs::path kept = g_.data() / "Staging/.replaced" / moves[k].second;
      fs::create_directories(kept.parent_path());
      fs::rename(to, kept);
      fs::rename(g_.data() / moves[k].first, to);
    }
  }

 private:
  UpdateServer server_;
  PlayerGame g_;
  TempDir snapshot_;
};

TEST(PlayerUpdate, AStagedUpdateWhoseJournalWasDamagedAfterSomeMovesStartsWithTheWholeOldRevision) {
  CrashedCommit crashed;
  PlayerGame& g = crashed.game();
  struct Case {
    const char* what;
    void (*damage)(const fs::path& journal);
    std::string warning;
  } cases[] = {
      {"cut short", [](const fs::path& j) { WriteFile(j, ReadFile(j).substr(0, ReadFile(j).size() / 2)); }, "is damaged"},
      {"emptied", [](const fs::path& j) { WriteFile(j, ""); }, "is damaged"},
      {"a path changed",
       [](const fs::path& j) {
         std::string text = ReadFile(j);
         text.replace(text.find("f7.lua"), 6, "f8.lua");
         WriteFile(j, text);
       },
       "is damaged"},
      {"a folder",
       [](const fs::path& j) {
         fs::remove(j);
         WriteFile(j / "in the way", "x");
       },
       "is not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    crashed.Crash(5);
    c.damage(crashed.journal());
    const std::string output = g.RunPlayer();
    EXPECT_EQ(LineAfter(output, "hot: started with "), "2") << output;
    EXPECT_NE(output.find("Staging/journal " + c.warning), std::string::npos) << output;
    EXPECT_EQ(LineAfter(output, "hot: now "), "3") << "and the next check brings revision 3 whole";
    EXPECT_FALSE(fs::exists(crashed.journal()));
    EXPECT_EQ(g.Outer("src_revision"), "3");
  }
}

// Sets the immutable attribute of a folder for as long as it lives: as for a disk that fails
// every write there, even root can neither add nor remove a name in it.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(const fs::path& folder) : folder_(folder) { set_ = Flag(true); }
  ~ImmutableFolder() { Lift(); }
  bool set() const { return set_; }
  void Lift() {
    if (set_) set_ = !Flag(false);
  }

 private:
  bool Flag(bool on) const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path folder_;
  bool set_ = false;
};

TEST(PlayerUpdate, AStagedCommitWhoseMoveAndItsUndoingBothFailIsPutBackByTheNextStart) {
  CrashedCommit crashed;
  PlayerGame& g = crashed.game();
  // The first journal form: the journal of a host from before its end line was signed is
  // finished the same way.
  for (const bool signedJournal : {true, false}) {
    SCOPED_TRACE(signedJournal ? "signed journal" : "journal of the first form");
    // A start died after five moves; at the next start Staging/Lua/ui takes no change, so the
    // sixth move fails, and so does putting the first five back.
    crashed.Crash(5, signedJournal ? "vorn staged moves 2" : "vorn staged moves 1", signedJournal);
    {
      ImmutableFolder stuck(g.data() / "Staging/Lua/ui");
      if (!stuck.set()) GTEST_SKIP() << "this file system cannot make a folder immutable";
      ChildProcess failing("vorn-player", g.PlayerArgs());
      failing.Wait();
      EXPECT_NE(failing.output().find("is write fail: cannot put it back to"), std::string::npos) << failing.output();
      EXPECT_TRUE(fs::exists(crashed.journal())) << "the journal stays while the side is not put back";
      EXPECT_TRUE(fs::exists(g.data() / "Staging/.replaced/Lua/ui")) << "and so do the old files";
    }
    // The disk works again: the next start puts the old revision back before any script.
    const std::string output = g.RunPlayer();
    EXPECT_EQ(LineAfter(output, "hot: started with "), "2") << output;
    EXPECT_EQ(LineAfter(output, "hot: now "), "3") << output;
    EXPECT_EQ(g.Outer("src_revision"), "3");
    EXPECT_FALSE(fs::exists(crashed.journal()));
    EXPECT_FALSE(fs::exists(g.data() / "Staging/.replaced"));
  }
}

}  // namespace
