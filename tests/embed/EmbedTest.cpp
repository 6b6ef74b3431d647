// libvorn from the outside: the symbols it exports, VornHost's answers to calls out of
// order in a real JVM, and the demo played end to end through java-player and from a
// package file (vorn-pack apk), with a hot update, writing nothing outside the data and
// cache directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/Emulator.h"
#include "../support/Shell.h"
#include "../support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using VornTest::Outcome;
using VornTest::Quoted;
using VornTest::RunShell;

struct TempDir : VornTest::TempDir {
  TempDir() : VornTest::TempDir("vorn-embed") {}
};

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(Libvorn, ExportsOnlyItsJniEntryPoints) {
  const fs::path library = fs::path(VORN_BINARY_DIR) / "lib/libvorn.so";
  const Outcome nm = RunShell("nm -D --defined-only " + Quoted(library));
  ASSERT_EQ(nm.exitCode, 0) << nm.output;
  std::set<std::string> exported;
  std::istringstream lines(nm.output);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find_last_of(' ');
    if (space != std::string::npos) exported.insert(line.substr(space + 1));
  }
  EXPECT_EQ(exported, (std::set<std::string>{"JNI_OnLoad", "JNI_OnUnload"})) << nm.output;
}

// VornHostChecks in a JVM of its own: a game starts once per process.
Outcome RunChecks(const fs::path& work, const std::string& mode) {
  return RunShell("env " + std::string(VORN_JAVA_ENV) + " " + VornTest::LaunchPrefix(VORN_JAVA) + VORN_JAVA +
                  " -Xrs -XX:-UsePerfData -Djava.library.path=" +
                  Quoted(fs::path(VORN_BINARY_DIR) / "lib") + " -cp " + Quoted(VORN_EMBED_CHECK_CLASSES) + ":" +
                  Quoted(VORN_HOST_JAVA_CLASSES) + " com.vorn.checks.VornHostChecks " + Quoted(work) + " " + mode);
}

TEST(VornHost, RefusesCallsOutOfOrderOrFromTheWrongThreadAndTheVmLivesOn) {
  for (const char* mode : {"order", "broken-scene", "missing-bridge-class"}) {
    TempDir work;
    const Outcome checks = RunChecks(work.path(), mode);
    EXPECT_EQ(checks.exitCode, 0) << mode << ":\n" << checks.output;
    EXPECT_NE(checks.output.find("all checks passed"), std::string::npos) << mode << ":\n" << checks.output;
  }
}

// A game whose Android.txt names a class the app does not have reads no script, so its
// start-up never reaches main: java-player says why and exits 1 instead of idling.
TEST(JavaPlayer, EndsWithTheReasonWhenTheStartUpCannotReachMain) {
  TempDir dir;
  const fs::path app = dir.path() / "app";
  fs::create_directories(app / "Data/Resources");
  fs::create_directories(app / "Data/StreamingAssets/Lua");
  std::ofstream(app / "Data/scene.json") << R"({ "objects": [
      { "name": "Launcher", "components": [
        { "type": "Exclude.Game", "fields": { "obj": { "object": "GameHelper" } } } ] },
      { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] } ] })";
  std::ofstream(app / "Data/Resources/Android.txt") << "com.example.mygame.NativeBridge";
  std::ofstream(app / "Data/StreamingAssets/Lua/main.lua") << "print('main ran')\n";
  // The time limit only ends a run that idles, which the exit status then reports.
  const Outcome played = RunShell(Quoted(fs::path(VORN_BINARY_DIR) / "bin/java-player") + " " + Quoted(app) +
                                  " --data " + Quoted(dir.path() / "data") + " --seconds 60");
  EXPECT_EQ(played.exitCode, 1) << played.output;
  EXPECT_NE(played.output.find("java-player: VornHost.frame: the game did not start: require 'main' failed: "),
            std::string::npos)
      << played.output;
  EXPECT_NE(played.output.find("com.example.mygame.NativeBridge"), std::string::npos) << played.output;
  EXPECT_EQ(played.output.find("main ran"), std::string::npos) << played.output;
  EXPECT_EQ(played.output.find("time limit"), std::string::npos) << played.output;
}

TEST(VornPlayer, TellsAPackageFileFromAFileThatIsNone) {
  TempDir dir;
  std::ofstream(dir.path() / "notes.apk") << "not a zip archive";
  const fs::path playerPath = fs::path(VORN_BINARY_DIR) / "bin/vorn-player";
  const std::string player = VornTest::LaunchPrefix(playerPath) + Quoted(playerPath);
  const Outcome refused = RunShell(player + " " + Quoted(dir.path() / "notes.apk") + " --data " +
                                   Quoted(dir.path() / "data") + " --frames 1");
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_NE(refused.output.find("is not a package file (expected a zip archive with Data/scene.json and assets/"),
            std::string::npos)
      << refused.output;
}

// Every file below `root` changed after `since`, but for the data directory and what
// run-demo and the update server write themselves.
std::vector<std::string> WrittenOutside(const fs::path& root, const fs::path& work, fs::file_time_type since) {
  const std::set<fs::path> runDemoOwn = {work / "run1.log", work / "run2.log", work / "serve.log",
                                         work / "stats.jsonl"};
  const fs::path data = work / "data";
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.last_write_time() <= since) continue;
    const fs::path& file = entry.path();
    if (runDemoOwn.count(file) != 0 || file.string().starts_with(data.string() + "/")) continue;
    written.push_back(file.string());
  }
  return written;
}

// Each run of run-demo plays the demo twice on one writable data directory: the first
// downloads the changed script, the second finds nothing new. --relative starts the player
// from the work folder on "app" with "--data data": the package's revision is read all the
// same, so only the changed script is downloaded.
TEST(EmbeddedDemo, PlaysThroughJavaAndFromAPackageFileWithItsHotUpdate) {
  struct Case {
    const char* name;
    const char* args;
    bool java;
    bool apk;
  } cases[] = {
      {"java-player on the app folder", "--java -- --pause-at 5", true, false},
      {"vorn-player on a package file", "--apk", false, true},
      {"java-player on a package file", "--apk --java", true, true},
      {"java-player on a relative app folder", "--relative --java", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path work = root.path() / "work";
    for (const char* dir : {"home", "tmp"}) fs::create_directories(root.path() / dir);
    // Whatever would land in a home or temp folder lands below root, where the scan sees it.
    const std::string env = "HOME=" + Quoted(root.path() / "home") + " XDG_DATA_HOME= XDG_CACHE_HOME= TMPDIR=" +
                            Quoted(root.path() / "tmp") + " ";
    const fs::path runDemo = fs::path(VORN_SOURCE_DIR) / "examples/demo/run-demo";
    const Outcome outcome = RunShell(env + Quoted(runDemo) + " " + Quoted(VORN_BINARY_DIR) + " --work " +
                                     Quoted(work) + " " + c.args);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    const std::string& out = outcome.output;
    EXPECT_EQ(Count(out, "demo: done: 9 steps, 0 failed"), 2u) << out;
    EXPECT_NE(out.find("demo: all runs done: run 1 downloaded 1 file(s); run 2 downloaded 0 file(s)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("demo: hot update: demo.news is now \"revision 2, brought by the hot update\" (from the "
                       "writable data directory)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("demo: bundle: its dependency demo/common.ab says \"hello from the common bundle\""),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("demo: FAILED"), std::string::npos) << out;
    EXPECT_EQ(Count(out, "innerSrcRevision:1, "), 2u) << out;
    if (c.java) {
      // The login answered by java-player's own Android side, from its SDK thread.
      EXPECT_EQ(Count(out, "demo: login: the Android side answered {\"code\":0,\"uid\":\"20001\",\"userName\":"
                           "\"java-player1\""),
                2u)
          << out;
      EXPECT_EQ(out.find("developer1"), std::string::npos) << "the desktop stand-in answered:\n" << out;
    }
    if (std::string(c.args).find("--pause-at") != std::string::npos) {
      // The pause and the resume from the "ui" thread reached the game: the statistics
      // manager reports each change of foreground (/appforce).
      EXPECT_EQ(Count(out, "java-player: paused and resumed from thread \"ui\""), 2u) << out;
      EXPECT_EQ(Count(out, "demo: the statistics receiver got: /appStartUp x1, /appforce x2, /event x1"), 2u) << out;
    }
    if (!c.apk) continue;

    const fs::path apk = work / "demo.apk";
    EXPECT_NE(out.find("demo: main.lua was read from the package (Lua/main.lua)"), std::string::npos) << out;
    EXPECT_NE(out.find("demo: hot update: in/out check done; demo.news is \"revision 1, shipped in the package\""),
              std::string::npos)
        << out;
    EXPECT_EQ(Count(out, "demo: log files: " + (work / "data/cache/Log/").string()), 2u) << out;
    // Nothing the players did changed the package or wrote outside the data directory
    // (which holds the cache directory here): the package is what vorn-pack writes again.
    const fs::path again = root.path() / "again.apk";
    const fs::path pack = fs::path(VORN_BINARY_DIR) / "bin/vorn-pack";
    const Outcome repack = RunShell(VornTest::LaunchPrefix(pack) + Quoted(pack) + " apk " +
                                    Quoted(work / "app") + " " + Quoted(again));
    ASSERT_EQ(repack.exitCode, 0) << repack.output;
    EXPECT_EQ(Bytes(apk), Bytes(again));
    const auto since = fs::last_write_time(apk);
    fs::remove(again);
    EXPECT_EQ(WrittenOutside(root.path(), work, since), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(work / "data/Lua/demo/news/init.lua"));
  }
}

}  // namespace
