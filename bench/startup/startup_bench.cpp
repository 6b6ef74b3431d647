// Start-up to the end of Launch.
//   Startup.Baseline_Lua54: the stand-alone interpreter `lua5.4` runs main.lua.
//   Startup.ToLaunch:       vorn-player starts a small app whose package (built by vorn-pack,
//                           so the script is enciphered and listed as in a release) holds the
//                           same main.lua; Launch requires it.
// Both are timed from the spawn of the process to the line main.lua prints as its last act,
// read from the process's standard output. The player is then stopped (untimed). The app's
// writable data directory is kept between runs, as on a phone after the first start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "launched ";

// The main module both runs execute: a little table and string work, then the marker.
constexpr const char* kMainLua =
    "local parts = {}\n"
    "for i = 1, 200 do parts[#parts + 1] = tostring(i * i) end\n"
    "local text = table.concat(parts, ',')\n"
    "print('launched ' .. #text)\n";

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Bin(const char* tool) { return std::string(VORN_BINARY_DIR) + "/bin/" + tool; }

int RunToEnd(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder with main.lua for the interpreter and an app folder for the player.
struct Fixture {
  Fixture() {
    root = fs::temp_directory_path() / ("vorn-startup-" + std::to_string(::getpid()));
    fs::remove_all(root);
    Write(root / "lua" / "main.lua", kMainLua);
    Write(root / "game" / "Lua" / "main.lua", kMainLua);
    fs::create_directories(root / "game" / "Res");
    const fs::path app = root / "app" / "Data";
    Write(app / "scene.json",
          R"({"objects": [)"
          R"({"name": "Launcher", "components": [{"type": "Exclude.Game", "fields": {"obj": {"object": "GameHelper"}}}]},)"
          R"({"name": "GameHelper", "active": false, "components": [{"type": "Vorn.Exclude.GameHelper"}]}]})");
    Write(app / "Resources" / "Definition.txt", "sPackName:Startup Bench\r\niBundleVersion:1\r\n");
    // The desktop stand-in of the Android side, as in the demo app.
    Write(app / "Resources" / "Android.txt", "com.vorn.devgame.NativeBridge\n");
    ok = RunToEnd({Bin("vorn-pack"), "release", (root / "game").string(), (root / "release").string(), "--revision",
                   "1", "--quiet"}) == 0;
    if (ok) fs::copy(root / "release" / "package", app / "StreamingAssets", fs::copy_options::recursive);
    fs::create_directories(root / "data");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  bool ok = false;
};

Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

// Spawns args in cwd with standard output on a pipe and standard error into errors; returns the seconds until a line
// starting with the marker arrives, or a negative number when the process ends first.
// The process is stopped with SIGTERM if it still runs, and always reaped.
double SecondsToMarker(std::vector<std::string> args, const fs::path& cwd, const fs::path& errors) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return -1;
  }
  double seconds = -1;
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    bool found = false;
    for (ssize_t i = 0; i < n && !found; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      found = line.rfind(kMarker, 0) == 0;
      line.clear();
    }
    if (found) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
  }
  ::kill(pid, SIGTERM);
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return seconds;
}

void Run(benchmark::State& state, std::vector<std::string> args, const fs::path& cwd) {
  if (!Files().ok) return state.SkipWithError("vorn-pack could not build the app's package");
  const fs::path errors = Files().root / "stderr.txt";
  auto fail = [&] {
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s: standard error of the last run:\n%s\n", args[0].c_str(), text.c_str());
    state.SkipWithError("the run never printed its marker");
  };
  if (SecondsToMarker(args, cwd, errors) < 0) return fail();  // warm-up: the first start creates folders
  for (auto _ : state) {
    const double seconds = SecondsToMarker(args, cwd, errors);
    if (seconds < 0) return fail();
    state.SetIterationTime(seconds);
  }
}

void Baseline_Lua54(benchmark::State& state) {
  Run(state, {"lua5.4", "main.lua"}, Files().root / "lua");
}

void ToLaunch(benchmark::State& state) {
  const Fixture& f = Files();
  // The player's own time limit only ends a run that would hang.
  Run(state, {Bin("vorn-player"), (f.root / "app").string(), "--data", (f.root / "data").string(), "--seconds", "30"},
      f.root);
}

}  // namespace

BENCHMARK(Baseline_Lua54)->Name("Startup.Baseline_Lua54")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ToLaunch)->Name("Startup.ToLaunch")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
