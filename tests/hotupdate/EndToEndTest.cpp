// Two revisions built with vorn-pack, the second served by vorn-serve, the first as the app's
// package: the controller brings the changed script over and a later require loads it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HotUpdateApp.h"
#include "Nginx.h"
#include "ToolProcess.h"
#include "core/AppMgr.h"
#include "hotupdate/HotUpdateController.h"
#include "hotupdate/files/VersionFiles.h"
#include "lua/LuaMgr.h"
#include "luabind/LuaBind.h"

namespace {

using namespace HotTest;
using Vorn::AppMgr;
using Vorn::HotUpdateController;

// The greeting is the only thing that differs between two games made here. Lua/main.lua and
// Res/ui.ab come out byte for byte the same, which is why the update tests can expect exactly one
// downloaded script and no downloaded bundle.
void MakeGame(const fs::path& game, const std::string& greeting) {
  WriteFile(game / "Lua" / "main.lua", "return 'main'\n");
  // Long enough that its gzip form is smaller, for the tests of compressed transfer.
  WriteFile(game / "Lua" / "ui" / "greet.lua", "return '" + greeting + "'\n-- " + std::string(600, '=') + "\n");
  // The bundle starts with a NUL byte, so the length is given: 2 control bytes and 12 of text make
  // 14. Without it the string would end at the first byte and the file would be empty.
  WriteFile(game / "Res" / "ui.ab", std::string("\0\1bundle bytes", 14));
}

// Runs the packer and returns what it printed, for tests that look at its messages. A failed run
// is recorded but does not stop the caller, so checks on the output folder may fail after it.
std::string Release(const fs::path& game, const fs::path& out, int revision, const std::vector<std::string>& extra = {}) {
  std::string output;
  std::vector<std::string> args = {"release", game.string(), out.string(), "--revision", std::to_string(revision)};
  args.insert(args.end(), extra.begin(), extra.end());
  const int rc = RunTool("vorn-pack", args, &output);
  EXPECT_EQ(rc, 0) << output;
  return output;
}

// What the controller reported. The stages belong to the latest run, while ends keeps counting
// over all runs of the same object.
struct CheckRun {
  std::vector<int> stages;
  int ends = 0;
};

// Drives one whole check in two steps: the in/out check has to call back before the hot check is
// started. The two hooks keep a reference to run and stay set after the return, so run must
// outlive every later call of them. A failed ASSERT leaves only this function, and the caller goes
// on with whatever stages were recorded.
void RunChecks(App& app, CheckRun& run) {
  run.stages.clear();
  bool inOut = false;
  HotUpdateController* hot = HotUpdateController::Builder();
  hot->StartCheckInOut([&] { inOut = true; });
  ASSERT_TRUE(app.RunUntil([&] { return inOut; }));
  hot->checkCall = [&](int stage, int, int, const std::string&) { run.stages.push_back(stage); };
  hot->endCall = [&] { ++run.ends; };
  // ends is not reset between runs, so the wait is for an increase: a second run starts at 1 and
  // is over when the count passes 1. Waiting for a non-zero count would return at once.
  const int before = run.ends;
  hot->StartHotCheck();
  ASSERT_TRUE(app.RunUntil([&] { return run.ends > before; }));
}

// Release 1 (with "hello from 1") and release 2 (with "hello from 2") of a small game, in
// work/out1 and work/out2, with the further release options given; returns release 2's
// server folder.
fs::path MakeTwoReleases(const fs::path& work, const std::vector<std::string>& extra = {}) {
  MakeGame(work / "game1", "hello from 1");
  MakeGame(work / "game2", "hello from 2");
  // The further options go to both releases, so package and server side are built alike, for
  // example both signed with the same key.
  Release(work / "game1", work / "out1", 1, extra);
  Release(work / "game2", work / "out2", 2, extra);
  return work / "out2" / "server";
}

// An app whose package is release 1 updates from hotUrl, which serves release 2.
void ExpectTheChangeReachesALaterRequire(const fs::path& work, const std::string& hotUrl,
                                         const std::vector<std::string>& definitions = {}) {
  const fs::path server = work / "out2" / "server";
  App app(hotUrl, definitions);
  // The package has to lie in the inner folder before the first check, since that check compares
  // the app's own revision 1 with the server's 2.
  fs::copy(work / "out1" / "package", app.inner(), fs::copy_options::recursive);

  CheckRun run;
  RunChecks(app, run);
  EXPECT_EQ(run.stages, (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
  // Manifest names are relative to Lua/, so the list has ui/greet.lua while the file on disk is
  // Lua/ui/greet.lua.
  EXPECT_EQ(AppMgr::Inst().outSideSrcLst, std::vector<std::string>{"ui/greet.lua"});
  EXPECT_TRUE(AppMgr::Inst().outSideResLst.empty()) << "the bundle did not change";
  // Compared with the released file and not with the game's source: scripts are shipped enciphered
  // and are stored that way, to be deciphered only when they are loaded.
  EXPECT_EQ(ReadFile(app.outer() / "Lua/ui/greet.lua"), ReadFile(server / "Lua/ui/greet.lua"));
  EXPECT_FALSE(fs::exists(app.outer() / "Lua/main.lua"));
  EXPECT_EQ(ReadFile(app.outer() / "src_revision"), "2");
  EXPECT_EQ(ReadFile(app.outer() / "res_revision"), "2");
  const auto outerManifest = Vorn::Exclude::ParseManifest(ReadFile(app.outer() / "src_versions_streaming")).table;
  const auto serverManifest = Vorn::Exclude::ParseManifest(ReadFile(server / "src_versions_streaming")).table;
  // The outer manifest records just what was downloaded, one script, where the server's lists
  // both.
  ASSERT_EQ(outerManifest.size(), 1u);
  EXPECT_EQ(outerManifest.Find("ui/greet.lua")->md5, serverManifest.Find("ui/greet.lua")->md5);
  EXPECT_EQ(ReadFile(app.outer() / "res_versions_streaming"), "");

  // The default loader finds the downloaded file through the outside list and deciphers it.
  lua_State* L = Vorn::LuaMgr::Inst().luaEnv();
  // The results are put into globals because locals would be gone when the chunk ends, and
  // GetGlobal reads them afterwards from the same Lua state.
  LuaBind::RunChunk(L, "greeting = require('ui.greet'); entry = require('main')", "@end_to_end.lua");
  EXPECT_EQ(LuaBind::GetGlobal<std::string>(L, "greeting"), "hello from 2");
  EXPECT_EQ(LuaBind::GetGlobal<std::string>(L, "entry"), "main") << "unchanged modules come from the package";

  // A second run finds nothing newer.
  RunChecks(app, run);
  // An unreachable server gives the same three stages, as the certificate test below shows. That
  // this server does answer is known from the first run.
  EXPECT_EQ(run.stages, (std::vector<int>{1, 3, 8}));
}

TEST(HotUpdateEndToEnd, AReleasedScriptChangeReachesALaterRequire) {
  TempDir work;
  const fs::path server = MakeTwoReleases(work.path());
  // Declared after work, so it is destroyed before the folder it serves is removed.
  ServeProcess serve(server);
  ASSERT_FALSE(serve.url().empty()) << "vorn-serve did not start";
  ExpectTheChangeReachesALaterRequire(work.path(), serve.url());
}

// The update as production serves it: a static server (nginx, with its own configuration
// on a free port) with precompressed files, over http:// and over https:// with HTTP/2 and
// a certificate from a test authority that the player is told to trust; a signed release
// whose key the player trusts, its files staged as a live game would.
TEST(HotUpdateEndToEnd, AStaticServerServesASignedCompressedUpdateOverHttpAndHttps) {
  if (Nginx::Program().empty()) GTEST_SKIP() << "nginx is not installed (./dev deps installs it)";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    TempDir work;
    std::string output;
    // The key pair must exist before the releases are made, because --sign takes its private half.
    // Each pass makes its own keys and folders.
    ASSERT_EQ(RunTool("vorn-pack", {"keygen", (work.path() / "keys").string()}, &output), 0) << output;
    const fs::path server = MakeTwoReleases(
        work.path(), {"--sign", (work.path() / "keys" / "release_private.pem").string(), "--gzip"});
    Nginx nginx(server, tls, true);
    ASSERT_TRUE(nginx.started()) << nginx.problem();
    // Both variables are set before the helper creates its App and are cleared after it, so that
    // no later pass or test inherits them. A fatal failure in the helper returns only from the
    // helper, so the clearing still happens.
    if (tls) ::setenv("VORN_HOT_CA_FILE", nginx.caFile().c_str(), 1);
    ::setenv("VORN_HOT_PUBLIC_KEYS", ReadFile(work.path() / "keys" / "release_public.txt").c_str(), 1);
    ExpectTheChangeReachesALaterRequire(work.path(), nginx.url(), {"bHotStaged:true"});
    ::unsetenv("VORN_HOT_PUBLIC_KEYS");
    ::unsetenv("VORN_HOT_CA_FILE");
    const std::string log = nginx.AccessLog();
    const std::string protocol = tls ? "HTTP/2.0" : "HTTP/1.1";
    // The space after the name makes the match cover the whole path, not just the beginning of a
    // longer one.
    EXPECT_NE(log.find(protocol + " 200 /release_signature "), std::string::npos) << log;
    // The changed script and the manifest went out as their .gz siblings.
    for (const char* name : {"/Lua/ui/greet.lua", "/src_versions_streaming"}) {
      const auto at = log.find(protocol + " 200 " + name + " ");
      ASSERT_NE(at, std::string::npos) << name << "\n" << log;
      // Takes the log line from the protocol to its end. In "HTTP/1.1 200 /src_versions_streaming
      // 321 ... gzip" the text after the name begins with "321", and cutting at the next space
      // leaves the number 321.
      const std::string line = log.substr(at, log.find('\n', at) - at);
      EXPECT_TRUE(line.ends_with(" gzip")) << line;
      const std::string afterName = line.substr(line.find(name) + std::string(name).size() + 1);
      const auto size = std::stoull(afterName.substr(0, afterName.find(' ')));  // the body's bytes
      // The leading slash is dropped because joining an absolute path would replace the server
      // folder instead of extending it. Equal sizes show that the stored sibling was sent.
      EXPECT_EQ(size, ReadFile(server / (std::string(name).substr(1) + ".gz")).size()) << line;
    }
  }
}

TEST(HotUpdateEndToEnd, AnHttpsServerWhoseCertificateIsNotTrustedFailsTheFetchWithAClearLine) {
  if (Nginx::Program().empty()) GTEST_SKIP() << "nginx is not installed (./dev deps installs it)";
  TempDir work;
  const fs::path server = MakeTwoReleases(work.path());
  // TLS is on, but VORN_HOT_CA_FILE is not set here, so the player has no reason to accept the
  // test authority.
  Nginx nginx(server, true);
  ASSERT_TRUE(nginx.started()) << nginx.problem();
  // No retries, so that the one failed fetch leaves exactly one line to count below.
  App app(nginx.url(), {"iHotRetries:0"});
  fs::copy(work.path() / "out1" / "package", app.inner(), fs::copy_options::recursive);
  CheckRun run;
  RunChecks(app, run);
  EXPECT_EQ(run.stages, (std::vector<int>{1, 3, 8})) << "an untrusted server is an unreachable one";
  EXPECT_FALSE(fs::exists(app.outer() / "src_revision"));
  const std::string expected = "HotUpdate: GET " + nginx.url() + "/src_revision: ConnectionError: ";
  int lines = 0;
  for (const auto& line : app.LogLines()) {
    if (!line.starts_with(expected)) continue;
    ++lines;
    EXPECT_NE(line.find("the server's certificate is not trusted by the system's authorities"), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 1) << ::testing::PrintToString(app.LogLines());
  // The handshake fails before any HTTP request is sent, so the server has nothing to log for this
  // path.
  EXPECT_EQ(nginx.AccessLog().find("/src_revision"), std::string::npos) << "no request got through";
}

TEST(HotUpdateEndToEnd, ReleaseRefusesToOverwriteAndExplainsBadArguments) {
  TempDir work;
  MakeGame(work.path() / "game", "hi");
  Release(work.path() / "game", work.path() / "out", 1);
  std::string output;
  EXPECT_NE(RunTool("vorn-pack", {"release", (work.path() / "game").string(), (work.path() / "out").string(),
                                  "--revision", "2"},
                    &output),
            0);
  EXPECT_NE(output.find("--force"), std::string::npos) << output;
  EXPECT_EQ(RunTool("vorn-pack", {"release", (work.path() / "game").string(), (work.path() / "out").string(),
                                  "--revision", "2", "--force"}),
            0);
  EXPECT_EQ(ReadFile(work.path() / "out" / "server" / "src_revision"), "2");
  // A typo in a folder is a bad command line (exit 2), named in the message.
  EXPECT_EQ(RunTool("vorn-pack", {"release", (work.path() / "missing").string(), (work.path() / "o2").string(),
                                  "--revision", "1"},
                    &output),
            2);
  EXPECT_NE(output.find("\"" + (work.path() / "missing").string() + "\" does not exist"), std::string::npos) << output;
  // Here the game folder and its Lua folder exist but hold no file, which is a different error
  // from a missing folder. It must be found before the output folder is created.
  fs::create_directories(work.path() / "empty" / "Lua");
  EXPECT_EQ(RunTool("vorn-pack", {"release", (work.path() / "empty").string(), (work.path() / "o4").string(),
                                  "--revision", "1"},
                    &output),
            2);
  EXPECT_NE(output.find("no file to ship under"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(work.path() / "o4"));
  // The game is valid and o3 is new, so the revision is the only thing left to refuse.
  EXPECT_NE(RunTool("vorn-pack", {"release", (work.path() / "game").string(), (work.path() / "o3").string(),
                                  "--revision", "0"},
                    &output),
            0);
  EXPECT_NE(output.find("--revision 0"), std::string::npos) << output;
  EXPECT_EQ(RunTool("vorn-pack", {"release", "--help"}, &output), 0);
  EXPECT_NE(output.find("GAME_DIR"), std::string::npos);
}

TEST(HotUpdateEndToEnd, ReleaseOfALargeTreeReportsProgressAndListsEveryFile) {
  TempDir work;
  constexpr int kFiles = 1500;
  for (int i = 0; i < kFiles; ++i) {
    // Ten folders d0 to d9 with 150 files each; file 1497 goes to d7, as 1497 % 10 is 7.
    WriteFile(work.path() / "game" / "Res" / ("d" + std::to_string(i % 10)) / ("r" + std::to_string(i) + ".ab"), "x");
  }
  WriteFile(work.path() / "game" / "Lua" / "main.lua", "return 1\n");
  WriteFile(work.path() / "game" / "Lua" / ".hidden.lua", "not shipped");
  const std::string output = Release(work.path() / "game", work.path() / "out", 4);
  // 1500 bundles and main.lua make 1501; the hidden script is not counted.
  EXPECT_NE(output.find("1501/1501 files"), std::string::npos) << output;
  const auto res = Vorn::Exclude::ParseManifest(ReadFile(work.path() / "out" / "server" / "res_versions_streaming")).table;
  EXPECT_EQ(res.size(), static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(res.Contains("d7/r1497.ab"));
  const auto src = Vorn::Exclude::ParseManifest(ReadFile(work.path() / "out" / "server" / "src_versions_streaming")).table;
  EXPECT_EQ(src.size(), 1u) << "names beginning with a dot are left out";
}

TEST(HotUpdateEndToEnd, ReleasedScriptsAreEncipheredWithTheByteKeyAndHashedAsShipped) {
  TempDir work;
  MakeGame(work.path() / "game", "plain text");
  Release(work.path() / "game", work.path() / "out", 3);
  const fs::path server = work.path() / "out" / "server";
  const std::string shipped = ReadFile(server / "Lua/ui/greet.lua");
  const std::string source = ReadFile(work.path() / "game" / "Lua/ui/greet.lua");
  // The cipher keeps the length, so only the content can tell the two apart.
  ASSERT_EQ(shipped.size(), source.size());
  EXPECT_NE(shipped, source);
  EXPECT_EQ(ReadFile(server / "Res/ui.ab"), ReadFile(work.path() / "game" / "Res/ui.ab"));
  EXPECT_EQ(ReadFile(server / "src_versions_streaming"), ReadFile(work.path() / "out" / "package" / "src_versions_streaming"));
  const auto manifest = Vorn::Exclude::ParseManifest(ReadFile(server / "src_versions_streaming")).table;
  ASSERT_EQ(manifest.size(), 2u);
  EXPECT_EQ(manifest.Find("ui/greet.lua")->fileSize, static_cast<std::int64_t>(shipped.size()));
  for (const char* name : {"revision", "src_revision", "res_revision"}) {
    // --revision sets the script and resource revisions; the file named revision stays at 1.
    EXPECT_EQ(ReadFile(server / name), std::string(name) == "revision" ? "1" : "3") << name;
  }
}

TEST(HotUpdateEndToEnd, ServeAnswersFilesWithLengthsAndRefusesPathsOutsideTheRoot) {
  TempDir work;
  WriteFile(work.path() / "root" / "Lua" / "a.lua", "12345");
  WriteFile(work.path() / "secret", "SECRET-CONTENT");
  // A link that lies inside the root but leads out of it: its path looks harmless, so the server
  // has to notice where it ends.
  fs::create_symlink(work.path() / "secret", work.path() / "root" / "link");
  ServeProcess serve(work.path() / "root");
  ASSERT_FALSE(serve.url().empty());
  httplib::Client client(serve.url());
  // Well-formed paths that name no file to serve, a folder or the outward link included, get 404.
  // Paths that are themselves malformed get 400: parent steps, plain or percent-encoded, an empty
  // segment and a NUL byte.
  struct Case {
    std::string path;
    int status;
  } cases[] = {{"/Lua/a.lua", 200}, {"/Lua/missing.lua", 404}, {"/Lua", 404},     {"/link", 404},
               {"/../secret", 400}, {"/%2e%2e/secret", 400}, {"/Lua//a.lua", 400}, {"/Lua/%00", 400}};
  for (const auto& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(res->body, "12345");
      EXPECT_EQ(res->get_header_value("Content-Length"), "5");
    } else {
      EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << c.path;
    }
  }
  // HEAD announces the length a GET would have, without sending the body.
  auto head = client.Head("/Lua/a.lua");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "5");
  EXPECT_TRUE(head->body.empty());
}

}  // namespace

namespace {

TEST(HotUpdateEndToEnd, ServeSendsAGzipSiblingOnlyWhereItIsAskedForAndRangesOfThePlainFile) {
  TempDir work;
  const std::string plain = "return '" + std::string(500, 'z') + "'\n";
  WriteFile(work.path() / "root" / "Lua" / "a.lua", plain);
  WriteFile(work.path() / "root" / "Lua" / "a.lua.gz", Gzip(plain));
  WriteFile(work.path() / "root" / "Lua" / "b.lua", "no sibling");
  ServeProcess serve(work.path() / "root");
  ASSERT_FALSE(serve.url().empty());
  httplib::Client client(serve.url());
  client.set_decompress(false);  // the bytes as they go over the wire
  // An empty encoding means the header must be absent. The range case accepts gzip and still gets
  // plain bytes: the file has 510, so "bytes=100-" yields the last 410. This is what lets a client
  // continue a part it has kept decoded.
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
    int status;
    std::string body;
    std::string encoding;
  } cases[] = {
      {"gzip accepted", "/Lua/a.lua", {{"Accept-Encoding", "gzip"}}, 200, Gzip(plain), "gzip"},
      {"gzip among others", "/Lua/a.lua", {{"Accept-Encoding", "br, gzip;q=0.5"}}, 200, Gzip(plain), "gzip"},
      {"gzip refused", "/Lua/a.lua", {{"Accept-Encoding", "gzip;q=0"}}, 200, plain, ""},
      {"gzip refused, spelled long", "/Lua/a.lua", {{"Accept-Encoding", "identity, gzip; q=0.000"}}, 200, plain, ""},
      {"nothing accepted", "/Lua/a.lua", {}, 200, plain, ""},
      {"a range", "/Lua/a.lua", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=100-"}}, 206, plain.substr(100), ""},
      {"no sibling", "/Lua/b.lua", {{"Accept-Encoding", "gzip"}}, 200, "no sibling", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = client.Get(c.path, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding);
    // Expected on every answer, even for a plain body or a file without a sibling, so that a cache
    // does not hand one client's encoding to another.
    EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
  }
}

}  // namespace
