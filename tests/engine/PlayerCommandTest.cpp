// vorn-player as a user starts it: its command line, its errors, and a clean stop on a frame
// limit or on SIGINT. Each case runs the built player as a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/Emulator.h"
#include "Support.h"

extern char** environ;

namespace {

// The player as a child, its stdout and stderr into one file of the test's temp folder.
class PlayerProcess {
 public:
  PlayerProcess(const std::vector<std::string>& args, const std::filesystem::path& outFile) : outFile_(outFile) {
    std::vector<std::string> argv = VornTest::LaunchArgv(std::string(VORN_BINARY_DIR) + "/bin/vorn-player", args);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PlayerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code, or -1 when the child ended by a signal or did not end within the bound
  // (which only keeps a broken player from hanging the suite).
  int Wait() {
    for (int i = 0; i < 60000; ++i) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }

  // True once the child has its SIGINT handler installed (bit 2 of SigCgt in /proc).
  bool CatchesSigint() const {
    for (int i = 0; i < 60000; ++i) {
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1)))) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  std::string Output() const {
    std::ifstream in(outFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path outFile_;
};

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(PlayerCommand, BadCommandLinesGetOneLineAndExitTwo) {
  EngineTest::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{}, "APP_DIR is required"},
      {{(dir.path() / "nowhere").string()}, "is not an app folder (expected a Data/ folder in it)"},
      {{dir.path().string(), "--frames", "0"}, "--frames: \"0\" is not a number above 0"},
      {{dir.path().string(), "--seconds", "soon"}, "--seconds: \"soon\" is not a number above 0"},
      {{dir.path().string(), "--colour"}, "--colour"},
  };
  for (const auto& c : cases) {
    PlayerProcess player(c.args, dir.path() / "out.txt");
    EXPECT_EQ(player.Wait(), 2) << c.says;
    const std::string out = player.Output();
    EXPECT_NE(out.find("vorn-player: "), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(Lines(out), 1) << out;
  }
}

TEST(PlayerCommand, HelpNamesTheAppFolderAndEveryOption) {
  EngineTest::TempDir dir;
  PlayerProcess player({"--help"}, dir.path() / "out.txt");
  EXPECT_EQ(player.Wait(), 0);
  const std::string out = player.Output();
  for (const char* part : {"APP_DIR", "--data DIR", "--cache DIR", "--frames N", "--seconds S", "Data/scene.json",
                           "SIGUSR1", "Exit status"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << " in:\n" << out;
  }
}

// A game whose main only prints a line: once it has started the player only runs frames.
std::filesystem::path IdleGame(const EngineTest::TempDir& dir) {
  dir.Write("app/Data/scene.json", R"({ "objects": [
      { "name": "Launcher", "components": [
        { "type": "Exclude.Game", "fields": { "obj": { "object": "GameHelper" } } } ] },
      { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] } ] })");
  dir.Write("app/Data/Resources/Android.txt", "com.example.idle.NativeBridge");
  dir.Write("app/Data/StreamingAssets/Definition", "bloadluaDecrypt:false\r\n");
  dir.Write("app/Data/StreamingAssets/Lua/main.lua", "print('idle game up')\n");
  return dir.path() / "app";
}

TEST(PlayerCommand, StopsCleanlyAtAFrameLimit) {
  EngineTest::TempDir dir;
  PlayerProcess player({IdleGame(dir).string(), "--data", (dir.path() / "data").string(), "--frames", "3"},
                       dir.path() / "out.txt");
  EXPECT_EQ(player.Wait(), 0) << player.Output();
}

TEST(PlayerCommand, StopsCleanlyOnSigint) {
  EngineTest::TempDir dir;
  VORN_SKIP_UNDER_EMULATION(
      "qemu-user catches every signal itself, so /proc/PID/status cannot tell when the player's own SIGINT "
      "handler is in place, and a SIGINT sent before it ends the player");
  PlayerProcess player({IdleGame(dir).string(), "--data", (dir.path() / "data").string()}, dir.path() / "out.txt");
  ASSERT_TRUE(player.CatchesSigint());
  player.Signal(SIGINT);
  EXPECT_EQ(player.Wait(), 0) << player.Output();
}

TEST(PlayerCommand, AFirstSceneThatDoesNotLoadExitsOne) {
  EngineTest::TempDir dir;
  dir.Write("app/Data/scene.json", "{ not json");
  PlayerProcess player({(dir.path() / "app").string(), "--data", (dir.path() / "data").string(), "--frames", "1"},
                       dir.path() / "out.txt");
  EXPECT_EQ(player.Wait(), 1) << player.Output();
  EXPECT_NE(player.Output().find("cannot load the first scene"), std::string::npos) << player.Output();
}

// A field value nested 50,000 deep, in a scene the player reads: the scene is refused with
// an error that says where, and the player ends as for any scene that does not load.
TEST(PlayerCommand, AFirstSceneNestedWithoutEndIsRefusedWithoutACrash) {
  EngineTest::TempDir dir;
  dir.Write("app/Data/scene.json", R"({"objects": [{"name": "Mono", "components": [{"type": "Vorn.LuaMono",
    "fields": {"luaAsset": )" + std::string(50000, '[') + std::string(50000, ']') + "}}]}]}");
  PlayerProcess player({(dir.path() / "app").string(), "--data", (dir.path() / "data").string(), "--frames", "1"},
                       dir.path() / "out.txt");
  EXPECT_EQ(player.Wait(), 1) << player.Output();
  const std::string out = player.Output();
  EXPECT_NE(out.find("nests lists and objects deeper than 256 levels, from line 2, column "), std::string::npos)
      << out.substr(0, 2000);
  EXPECT_NE(out.find("cannot load the first scene"), std::string::npos) << out.substr(0, 2000);
}

}  // namespace
