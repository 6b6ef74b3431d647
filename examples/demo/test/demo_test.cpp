// The demo game end to end, as ./dev run plays it: run-demo builds the releases and bundles,
// starts vorn-serve and runs vorn-player twice on the same writable data directory. Each
// run must exit by itself with every step done; the first downloads the changed script,
// the second finds nothing to download.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../tests/support/Shell.h"
#include "../../../tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using VornTest::Outcome;
using VornTest::Quoted;
using VornTest::RunShell;

struct TempDir : VornTest::TempDir {
  TempDir() : VornTest::TempDir("vorn-demo") {}
};

// Looks for each line as a substring anywhere in the text, so neither order nor surrounding output
// matters. EXPECT lets the loop go on, so one failing run reports every missing line, not just the
// first.
void ExpectLines(const std::string& text, const std::vector<std::string>& lines, const char* run) {
  for (const auto& line : lines) {
    EXPECT_NE(text.find(line), std::string::npos) << run << " lacks \"" << line << "\":\n" << text;
  }
}

TEST(Demo, PlaysEveryStepThenFindsNothingNewOnTheSecondRun) {
  // Both runs share this folder, and run 1 must start without earlier downloads in it: the checks
  // below expect it to begin with revision 1 of demo.news.
  TempDir work;
  const fs::path runDemo = fs::path(VORN_SOURCE_DIR) / "examples/demo/run-demo";
  const Outcome outcome =
      RunShell(Quoted(runDemo) + " " + Quoted(VORN_BINARY_DIR) + " --work " + Quoted(work.path()));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.output;

  const std::string marker = "demo: ==== run 2";
  const auto second = outcome.output.find(marker);
  // Must stop the test here, because substr(npos) below would throw instead of reporting the
  // output.
  ASSERT_NE(second, std::string::npos) << outcome.output;
  // The marker splits the output in two: run1 also holds whatever was printed before the first
  // run, and run2 also holds whatever follows the second, such as the closing summary.
  const std::string run1 = outcome.output.substr(0, second);
  const std::string run2 = outcome.output.substr(second);

  // What every run shows, one line per subsystem.
  const std::vector<std::string> everyRun = {
      "[        _ANDROID        ]",
      "demo: main.lua is running: platform _ANDROID, working model 1, package id 56",
      "demo: language: ",
      "demo: behaviour: DemoTicker is a LuaMono on \"Ticker\", started at frame 1; injected: helper = GameHelper, "
      "launcher = Launcher",
      "demo: behaviour: OnUpdate has run ",
      "demo: bundle: sounds.ab loaded with 2 assets: chime, credits",
      "demo: bundle: its dependency demo/common.ab says \"hello from the common bundle\"",
      "demo: sound: playing \"chime\", 0.25 s, 16000 Hz, 1 channel(s)",
      "demo: sound: \"chime\" played to its end",
      "demo: network: received a packet of",
      "demo: login: the Android side answered {\"code\":0",
      "demo: login: the channel SDK answered {",
      "demo: statistics: the receiver has written down ",
      "demo: log files: ",
      "demo: the statistics receiver got: /appStartUp x1, /event x1",
      "demo: done: 9 steps, 0 failed",
  };
  ExpectLines(run1, everyRun, "run 1");
  ExpectLines(run2, everyRun, "run 2");
  // Searched in the whole output, so a failed step counts in whichever run it happens.
  EXPECT_EQ(outcome.output.find("demo: FAILED"), std::string::npos) << outcome.output;

  // The same script is reported twice: first as the packaged revision 1, then as revision 2 read
  // from the writable data directory once one file has been downloaded.
  ExpectLines(run1,
              {"demo: hot update: in/out check done; demo.news is \"revision 1, shipped in the package\"",
               "demo: hot update: stage 4, downloads start", "demo: hot update: 1 file(s) downloaded, 0 failed",
               "demo: hot update: demo.news is now \"revision 2, brought by the hot update\" (from the writable "
               "data directory)"},
              "run 1");
  // Run 2 already starts with revision 2, which shows that the download of run 1 was kept and is
  // preferred to the packaged copy.
  ExpectLines(run2,
              {"demo: hot update: in/out check done; demo.news is \"revision 2, brought by the hot update\"",
               "demo: hot update: stage 3, the server is not newer: nothing to download",
               "demo: hot update: 0 file(s) downloaded, 0 failed"},
              "run 2");
  // Run 1 announces its downloads with stage 4, so run 2 must not reach that stage at all.
  EXPECT_EQ(run2.find("stage 4"), std::string::npos) << run2;
  EXPECT_NE(run2.find("demo: all runs done: run 1 downloaded 1 file(s); run 2 downloaded 0 file(s)"),
            std::string::npos)
      << run2;
  // The downloaded script must also be on disk, not only reported in the log.
  EXPECT_TRUE(fs::exists(work.path() / "data/Lua/demo/news/init.lua"));
}

TEST(Demo, RunDemoExplainsItsArguments) {
  // Only the script path is quoted here; each case appends its own arguments as shell text and
  // quotes its paths itself.
  const std::string runDemo = Quoted(fs::path(VORN_SOURCE_DIR) / "examples/demo/run-demo");
  const Outcome help = RunShell(runDemo + " --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("usage: run-demo BUILD_DIR"), std::string::npos) << help.output;
  // Each case pairs an argument string with a part of the message it must produce: no folder, a
  // missing folder, an unknown option, and an option without its value.
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"", "usage: run-demo BUILD_DIR"},
      {"/nonexistent-build", "BUILD_DIR \"/nonexistent-build\" is not a folder"},
      {Quoted(VORN_BINARY_DIR) + " --frobnicate", "unknown option \"--frobnicate\""},
      {Quoted(VORN_BINARY_DIR) + " --work", "--work needs a folder"},
  };
  for (const auto& c : cases) {
    const Outcome bad = RunShell(runDemo + " " + c.args);
    // Wrong usage must exit with 2, while --help above exits with 0; the arguments are printed to
    // tell which case failed.
    EXPECT_EQ(bad.exitCode, 2) << c.args;
    EXPECT_NE(bad.output.find(c.says), std::string::npos) << c.args << ": " << bad.output;
  }
}

}  // namespace
