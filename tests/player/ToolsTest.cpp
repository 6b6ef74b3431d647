// vorn-serve and vorn-pack as a team uses them all day: one server per port, a line per
// request, a word when the update tree looks wrong; what a release changes against the last.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/TempDir.h"
#include "ToolChild.h"

namespace fs = std::filesystem;

namespace {

using PlayerTest::Result;
using PlayerTest::RunTool;
using PlayerTest::ToolChild;

// Fixes the name that the base class wants, so the tests can declare folders without arguments.
struct TempDir : VornTest::TempDir {
  TempDir() : VornTest::TempDir("vorn-tools") {}
};

// A started vorn-serve: its port, read from the "listening on" line.
int PortOf(ToolChild& serve) {
  const std::string marker = "listening on http://127.0.0.1:";
  // Waits for the end of the line too: output arrives in pieces, and a port of 43127 could
  // otherwise be read as 43.
  if (!serve.WaitForOutput(marker) || !serve.WaitForOutput("\n", serve.output().find(marker))) return -1;
  // stoi stops at the first character that is no digit, so the rest of the output does no harm.
  return std::stoi(serve.output().substr(serve.output().find(marker) + marker.size()));
}

TEST(Serve, ASecondServerOnAPortInUseIsRefusedAndTheFirstKeepsIt) {
  TempDir first;
  first.Write("revision", "1");
  TempDir second;
  second.Write("revision", "2");
  // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
  // number chosen is then read back from the output.
  ToolChild serve("vorn-serve", {"--root", first.path().string(), "--port", "0"});
  const int port = PortOf(serve);
  ASSERT_GT(port, 0) << serve.output();

  const Result refused = RunTool("vorn-serve", {"--root", second.path().string(), "--port", std::to_string(port)});
  EXPECT_EQ(refused.code, 1) << refused.output;
  EXPECT_NE(refused.output.find("vorn-serve: cannot listen on 127.0.0.1:" + std::to_string(port) +
                                ": the port is in use"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(refused.output.find("listening"), std::string::npos) << refused.output;

  // Every request still reaches the first server's root.
  httplib::Client client("127.0.0.1", port);
  // Several requests, because where two sockets share a port the system spreads connections
  // between them, and a single request could reach the first server by luck. The roots answer "1"
  // and "2", so the body tells them apart.
  for (int i = 0; i < 4; ++i) {
    const auto response = client.Get("/revision");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "1");
  }
  serve.Signal(SIGTERM);
  EXPECT_EQ(serve.Wait(), 0) << serve.output();
}

TEST(Serve, APortOutOfRangeIsRefusedBeforeAnythingListens) {
  // Both port options are held to the same range; 70000 lies above 65535, the highest port number.
  for (const char* option : {"--port", "--echo-port"}) {
    const Result refused = RunTool("vorn-serve", {option, "70000"});
    EXPECT_EQ(refused.code, 105) << option << ": " << refused.output;
    EXPECT_NE(refused.output.find(std::string(option) + ": Value 70000 not in range 0 to 65535"), std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("listening"), std::string::npos) << refused.output;
  }
}

TEST(Serve, PrintsALinePerRequestUnlessQuiet) {
  for (const bool quiet : {false, true}) {
    TempDir root;
    // Two characters, so the logged line for this file has to say "2 bytes".
    root.Write("revision", "12");
    std::vector<std::string> args = {"--root", root.path().string(), "--port", "0"};
    // --quiet drops the request lines but not the "listening on" line, which PortOf still needs.
    if (quiet) args.push_back("--quiet");
    ToolChild serve("vorn-serve", args);
    const int port = PortOf(serve);
    ASSERT_GT(port, 0) << serve.output();
    httplib::Client client("127.0.0.1", port);
    ASSERT_TRUE(client.Get("/revision"));
    // The result is true as soon as a response of whatever status arrives, so a 404 passes here.
    ASSERT_TRUE(client.Get("/Lua/missing.lua"));
    serve.Signal(SIGTERM);
    // Waiting for the exit comes before the checks, so the request lines have been read to the
    // last one. Without it, a missing line could just be late.
    EXPECT_EQ(serve.Wait(), 0) << serve.output();
    const std::string& out = serve.output();
    // Comparing with !quiet covers both runs: the line must be there without the flag and absent
    // with it.
    EXPECT_EQ(out.find("vorn-serve: GET /revision 200 2 bytes ") != std::string::npos, !quiet) << out;
    EXPECT_EQ(out.find("vorn-serve: GET /Lua/missing.lua 404 ") != std::string::npos, !quiet) << out;
    if (!quiet) {
      EXPECT_NE(out.find(" ms\n", out.find("GET /revision")), std::string::npos) << out;
    }
  }
}

TEST(Serve, SaysWhatItServesWhenTheRootIsMissingOrHoldsNoRevisions) {
  struct Case {
    bool root;
    bool revision;
    std::string says;  // "" = neither line
  } cases[] = {
      {false, false, "vorn-serve: no --root: serving no update tree (every update request gets 404), only the "
                     "statistics receiver"},
      {true, false, "holds no revision, src_revision or res_revision, so a hot update finds nothing there (serve "
                    "the server/ folder that vorn-pack release writes)"},
      {true, true, ""},
  };
  for (const auto& c : cases) {
    TempDir root;
    // One of the three revision files is enough to silence the warning, so the last case writes
    // src_revision alone.
    if (c.revision) root.Write("src_revision", "3");
    std::vector<std::string> args = {"--port", "0"};
    // The folder is made in each case but passed only when the case asks for a root.
    if (c.root) args.insert(args.end(), {"--root", root.path().string()});
    ToolChild serve("vorn-serve", args);
    ASSERT_GT(PortOf(serve), 0) << serve.output();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0) << serve.output();
    if (c.says.empty()) {
      EXPECT_EQ(serve.output().find("no --root"), std::string::npos) << serve.output();
      EXPECT_EQ(serve.output().find("warning"), std::string::npos) << serve.output();
    } else {
      EXPECT_NE(serve.output().find(c.says), std::string::npos) << serve.output();
    }
  }
}

// Makes two releases from one game folder and edits it in between, so scripts and resources each
// have one file added, one changed and one removed. main.lua stays as it was and must not be
// listed.
TEST(Pack, ReleaseSinceAndDiffListWhatARevisionAddsChangesAndRemoves) {
  TempDir dir;
  dir.Write("game/Lua/main.lua", "require 'ui.title'\n");
  dir.Write("game/Lua/ui/title.lua", "return 'one'\n");
  dir.Write("game/Lua/old.lua", "return 'old'\n");
  dir.Write("game/Res/ui.ab", "bundle one");
  dir.Write("game/Res/gone.ab", "bundle gone");
  const std::string game = (dir.path() / "game").string();
  const std::string one = (dir.path() / "one").string();
  const std::string two = (dir.path() / "two").string();
  ASSERT_EQ(RunTool("vorn-pack", {"release", game, one, "--revision", "1", "--quiet"}).code, 0);

  // 'two' is as long as 'one', here and in ui.ab, so a comparison of file sizes would miss the
  // change.
  dir.Write("game/Lua/ui/title.lua", "return 'two'\n");
  fs::remove(dir.path() / "game/Lua/old.lua");
  dir.Write("game/Lua/ui/new.lua", "return 'new'\n");
  dir.Write("game/Res/ui.ab", "bundle two");
  fs::remove(dir.path() / "game/Res/gone.ab");
  dir.Write("game/Res/extra.ab", "bundle extra");
  const Result release = RunTool("vorn-pack", {"release", game, two, "--revision", "2", "--quiet", "--since", one});
  ASSERT_EQ(release.code, 0) << release.output;
  const std::string expected = "vorn-pack: what " + two + " changes against " + one +
                               "\n"
                               "  scripts: revision 1 -> 2: 1 added, 1 changed, 1 removed\n"
                               "    + ui/new.lua\n"
                               "    ~ ui/title.lua\n"
                               "    - old.lua\n"
                               "  resources: revision 1 -> 2: 1 added, 1 changed, 1 removed\n"
                               "    + extra.ab\n"
                               "    ~ ui.ab\n"
                               "    - gone.ab\n";
  // The whole output is compared, so with --quiet nothing but the list may be printed. Paths are
  // relative to Lua/ and Res/, and added files come before changed and removed ones.
  EXPECT_EQ(release.output, expected);

  // diff reads a release folder or an update tree as served; a release against itself is nothing.
  const Result diff = RunTool("vorn-pack", {"diff", one, two + "/server"});
  EXPECT_EQ(diff.code, 0) << diff.output;
  EXPECT_NE(diff.output.find("1 added, 1 changed, 1 removed\n    + ui/new.lua"), std::string::npos) << diff.output;
  const Result same = RunTool("vorn-pack", {"diff", two, two});
  EXPECT_EQ(same.code, 0) << same.output;
  EXPECT_NE(same.output.find("changes against " + two + ": nothing\n"), std::string::npos) << same.output;
}

}  // namespace
