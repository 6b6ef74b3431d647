// vorn-player APP_DIR: configures the app's folders, installs the host, builds the first
// scene from Data/scene.json and runs the frame loop on the real clock until the app quits,
// a limit is reached, or SIGINT/SIGTERM arrives. SIGUSR1 pauses the app, SIGUSR2 resumes it.
//
// The developer loop lives here too: --scripts DIR puts a plain-text loader for DIR in
// front of the package's, --watch restarts the game (a fresh process) when a source file
// changes, --strict ends the run on the first error the engine log receives.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "ErrorWatch.h"
#include "FileWatch.h"
#include "QuietConsole.h"
#include "ScriptFolder.h"
#include "core/DefinitionTable.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "host/AppStart.h"
#include "host/Host.h"
#include "lua/LuaMgr.h"

namespace fs = std::filesystem;

namespace {

// 0: nothing asked; 1: pause; 2: resume. Set by the signal handler, read by a frame hook.
volatile std::sig_atomic_t pauseSignal = 0;

extern "C" void OnStopSignal(int) { Engine::Player::RequestStop(); }
extern "C" void OnPauseSignal(int signal) { pauseSignal = signal == SIGUSR1 ? 1 : 2; }

void InstallSignals() {
  struct sigaction stop {};
  stop.sa_handler = &OnStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  struct sigaction pause {};
  pause.sa_handler = &OnPauseSignal;
  sigemptyset(&pause.sa_mask);
  sigaction(SIGUSR1, &pause, nullptr);
  sigaction(SIGUSR2, &pause, nullptr);
}

// A number above 0, with a message that says so (CLI11's own prints the whole double range).
CLI::Validator Positive() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !(value > 0)) {
          return "\"" + text + "\" is not a number above 0";
        }
        return {};
      },
      "");
}

// An absolute path without "." or ".." parts or a trailing separator: every path the host
// derives from it (the writable files, the file URLs of the package) is then absolute too,
// whatever the working directory was.
fs::path Absolute(const fs::path& path) {
  fs::path absolute = fs::absolute(path).lexically_normal();
  if (absolute.filename().empty() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  return absolute;
}

std::optional<std::string> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The game's sPackName from the built-in and the package definitions (the writable ones
// live in the folder this chooses), or "" when neither gives it.
std::string PackageName(const fs::path& appDir) {
  Engine::AppFolders folders;
  folders.appDir = appDir;
  Engine::Application::Configure(folders);
  Vorn::DefinitionTable definitions;
  if (auto text = Engine::Resources::LoadText("Definition")) definitions.ApplyText(*text);
  if (auto text = ReadFile(appDir / "Data" / "StreamingAssets" / "Definition")) definitions.ApplyText(*text);
  return definitions.GetAppStringDefinition("sPackName").value_or("");
}

// Waits for a quiet moment after the first change before it restarts: an editor's save
// is often several events (a backup moved away, the new file written).
class Restarter {
 public:
  explicit Restarter(std::unique_ptr<VornPlayer::FileWatch> watch) : watch_(std::move(watch)) {}

  // Once per frame; true once the game should restart.
  bool Due() {
    const auto now = std::chrono::steady_clock::now();
    if (auto changed = watch_->Changed()) {
      if (!changed_) changed_ = std::move(changed);
      lastEvent_ = now;
    }
    return changed_ && now - lastEvent_ >= std::chrono::milliseconds(150);
  }
  // The file that changed, followed through renames (an editor's temporary file saved over it).
  fs::path changed() const { return watch_->RenamedTo(*changed_); }

 private:
  std::unique_ptr<VornPlayer::FileWatch> watch_;
  std::optional<fs::path> changed_;
  std::chrono::steady_clock::time_point lastEvent_;
};

// How long past the time its frames take at the target rate a --frames run lets a script
// run on before it stops it: frames are only counted between scripts, and a slow start-up
// (a sanitizer build, a cold disk) must not be cut off.
constexpr double kFramesGraceSeconds = 10;

// With a limit, scripts stop inside too once the run is over: a script caught in a loop
// keeps its frame from ending, and the loop checks the limit only between frames. Both
// clocks count from here, just before the first scene is built.
void LimitScripts(std::optional<std::int64_t> frames, std::optional<double> seconds) {
  if (!frames && !seconds) return;
  const auto begin = std::chrono::steady_clock::now();
  Vorn::LuaMgr::SetScriptLimit(
      {[=]() -> std::optional<std::string> {
         const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
         if (seconds && ran >= *seconds) return fmt::format("--seconds {} reached", *seconds);
         if (frames) {
           const int rate = Engine::Application::targetFrameRate() > 0 ? Engine::Application::targetFrameRate() : 60;
           const double allowed = static_cast<double>(*frames) / rate + kFramesGraceSeconds;
           if (ran >= allowed) {
             return fmt::format("--frames {} reached: the time of {} frames at {} per second and {:.0f} s more "
                                "has passed",
                                *frames, *frames, rate, kFramesGraceSeconds);
           }
         }
         return std::nullopt;
       },
       [](const std::string& error) {
         std::fprintf(stderr, "vorn-player: the run is over while a script still runs: %s\n", error.c_str());
         std::fflush(stderr);
         Engine::Player::RequestStop();
       }});
}

}  // namespace

// Read by ThreadSanitizer builds only. glibc guards its time zone state with a lock of its
// own that the sanitizer cannot see, so two threads converting times (libzip does, on the
// bundle workers) look like a race on that state.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }

int main(int argc, char** argv) {
  CLI::App cli{
      "vorn-player: runs a Vorn app: builds the first scene from APP_DIR/Data/scene.json and runs the frame\n"
      "loop on the real clock until the app quits, a limit below is reached, or SIGINT/SIGTERM arrives."};
  cli.footer(
      "App folder: Data/scene.json (the first scene), Data/Resources/ (text resources and clips by name;\n"
      "Android.txt names the Android-side bridge class), Data/StreamingAssets/ (the read-only data directory:\n"
      "Definition, revision files, manifests, Lua/, Res/).\n"
      "Developing: vorn-player APP --scripts SRC --watch runs the Lua in SRC as you save it.\n"
      "Signals: SIGUSR1 pauses the app, SIGUSR2 resumes it.\n"
      "Exit status: 0 when the app quit or a limit was reached; 1 when the first scene does not load, the game\n"
      "does not reach its main module, or (--strict) an error was logged; 2 for a bad command line or app folder,\n"
      "or a data or cache folder that cannot be created or written.");
  std::string appArg;
  std::string dataArg;
  std::string cacheArg;
  std::string scriptsArg;
  bool watch = false;
  bool strict = false;
  bool quiet = false;
  std::optional<std::int64_t> frames;
  std::optional<double> seconds;
  cli.add_option("APP_DIR", appArg, "the app folder, holding Data/, or a package file (vorn-pack apk)")
      ->required()
      ->type_name("");
  cli.add_option("--data", dataArg,
                 "writable data directory; default $XDG_DATA_HOME/vorn/<sPackName> (~/.local/share/...), or "
                 "<app folder name>-<hash of its path> when the definitions give no sPackName")
      ->type_name("DIR");
  cli.add_option("--cache", cacheArg,
                 "cache directory; default DIR/cache with --data, else $XDG_CACHE_HOME/vorn/<same name>")
      ->type_name("DIR");
  cli.add_option("--scripts", scriptsArg,
                 "run the game's Lua from this source folder (plain text, ahead of the package's copy): "
                 "module a.b is DIR/a/b.lua")
      ->type_name("DIR");
  cli.add_flag("--watch", watch,
               "restart the game when a file under --scripts DIR or APP_DIR/Data (or the package file) changes; "
               "on an error at start-up (or under --strict) wait for the next change instead of ending");
  cli.add_flag("--strict", strict,
               "end with exit 1 on the first error the engine log receives (a Lua error in any callback, an "
               "[ERROR]: line, an exception)");
  cli.add_flag("--quiet", quiet,
               "leave out the host's own start-up lines (folders, launch banner, SDK lines); what scripts print "
               "and every warning and error still show");
  cli.add_option("--frames", frames,
                 "stop after N frames; a script still running 10 s after the time N frames take is stopped")
      ->check(Positive())
      ->type_name("N");
  cli.add_option("--seconds", seconds, "stop after S seconds of real time, stopping a script that still runs then")
      ->check(Positive())
      ->type_name("S");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vorn-player: %s (see --help)\n", e.what());
    return 2;
  }

  std::error_code ec;
  if (auto problem = Vorn::Host::PackageProblem(appArg)) {
    std::fprintf(stderr, "vorn-player: %s\n", problem->c_str());
    return 2;
  }
  std::optional<fs::path> scriptsDir;
  if (!scriptsArg.empty()) {
    if (!fs::is_directory(scriptsArg, ec)) {
      std::fprintf(stderr, "vorn-player: --scripts \"%s\" is not a folder (expected the game's Lua sources)\n",
                   scriptsArg.c_str());
      return 2;
    }
    scriptsDir = Absolute(scriptsArg);
  }

  // ---- The app's folders ----
  const fs::path appDir = Absolute(appArg);
  Engine::AppFolders folders = Engine::Application::DefaultFolders(appDir, PackageName(appDir));
  folders.appDir = appDir;
  if (!dataArg.empty()) {
    folders.persistentDir = Absolute(dataArg);
    folders.cacheDir = folders.persistentDir / "cache";
  }
  if (!cacheArg.empty()) folders.cacheDir = Absolute(cacheArg);
  // Checked before anything runs: a game without them cannot save, download or log.
  for (const auto& [label, dir] : {std::pair{dataArg.empty() ? "the data folder" : "--data", &folders.persistentDir},
                                   std::pair{cacheArg.empty() ? "the cache folder" : "--cache", &folders.cacheDir}}) {
    if (auto problem = Vorn::Host::FolderProblem(*dir)) {
      std::fprintf(stderr, "vorn-player: %s \"%s\" %s\n", label, dir->c_str(), problem->c_str());
      return 2;
    }
  }
  Engine::Application::Configure(folders);
  if (quiet) VornPlayer::QuietConsole();
  if (!quiet) {
    std::printf("vorn-player: app %s, data folder %s, cache folder %s\n", folders.appDir.c_str(),
                folders.persistentDir.c_str(), folders.cacheDir.c_str());
  }
  // ---- end of the app's folders ----

  std::unique_ptr<Restarter> restarter;
  if (watch) {
    // A package file is watched as a whole: a new one from vorn-pack apk restarts the game.
    const fs::path appRoot = fs::is_regular_file(appDir, ec) ? appDir : appDir / "Data";
    std::vector<fs::path> roots;
    if (scriptsDir) roots.push_back(*scriptsDir);
    roots.push_back(appRoot);
    try {
      restarter = std::make_unique<Restarter>(
          std::make_unique<VornPlayer::FileWatch>(roots, std::vector<fs::path>{folders.persistentDir, folders.cacheDir}));
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "vorn-player: %s\n", e.what());
      return 1;
    }
    const std::string scriptsPart = scriptsDir ? "a file under " + scriptsDir->string() + " or " : "";
    if (!quiet && appRoot == appDir) {
      std::printf("vorn-player: --watch: restarting the game when %sthe package %s changes\n", scriptsPart.c_str(),
                  appRoot.c_str());
    } else if (!quiet) {
      std::printf("vorn-player: --watch: restarting the game when a file under %s%s changes\n",
                  scriptsDir ? (scriptsDir->string() + " or ").c_str() : "", appRoot.c_str());
    }
  }
  if (scriptsDir) {
    if (!quiet) {
      std::printf("vorn-player: --scripts: modules come from %s first (plain text), then from the package\n",
                  scriptsDir->c_str());
    }
    if (!fs::is_regular_file(*scriptsDir / "main.lua", ec)) {
      std::printf("vorn-player: --scripts: %s has no main.lua; main comes from the package\n", scriptsDir->c_str());
    }
  }
  std::fflush(stdout);

  Engine::Player player;
  InstallSignals();
  player.AddFrameHook([&player] {
    if (const std::sig_atomic_t asked = pauseSignal) {
      pauseSignal = 0;
      player.SetPaused(asked == 1);
    }
  });
  const std::string entryComponent = Vorn::Host::FirstSceneEntryComponent();
  VornPlayer::ErrorWatch errors(player, strict, entryComponent);
  errors.SetKeepRunning(watch);
  bool restart = false;
  if (restarter) {
    player.AddFrameHook([&] {
      if (!restart && restarter->Due()) {
        std::printf("vorn-player: --watch: %s changed; restarting the game\n", restarter->changed().c_str());
        std::fflush(stdout);
        restart = true;
        Engine::Player::RequestStop();
      }
    });
  }
  Vorn::Host::Install();
  LimitScripts(frames, seconds);
  // A scene that launches the game needs the bridge class: checked before the scene is
  // built, so that no script of the game runs (the launch would fail in its first package read).
  std::optional<std::string> androidProblem;
  if (!entryComponent.empty()) androidProblem = VornPlayer::AndroidResourceProblem();
  if (androidProblem) {
    errors.FailStartup(*androidProblem);
    if (!restarter) return 1;
  } else if (auto problem = Vorn::Host::LoadFirstScene()) {
    std::fprintf(stderr, "vorn-player: %s\n", problem->c_str());
    if (!restarter) return 1;
    std::fprintf(stderr, "vorn-player: --watch: waiting for a change to restart\n");
  } else if (entryComponent.empty()) {
    // Built first, so that the scene's own lines (a skipped type and its nearest name) come
    // before the reason; a scene without an entry would otherwise idle for ever.
    errors.FailStartup(Vorn::Host::NoEntryComponentReason());
    if (!restarter) return 1;
  }
  // After the scene is built: its entry component has made AppMgr, which appended the
  // package's loader; ours goes in front of it, before GameHelper launches in the first frame.
  if (scriptsDir) Vorn::LuaMgr::Inst().InsertPath(0, VornPlayer::ScriptFolderLoader(*scriptsDir));
  player.Run({frames, seconds});
  // What runs from here on (the scripts' OnDestroy) is not cut off.
  Vorn::LuaMgr::SetScriptLimit({});
  player.Shutdown();

  if (restart) {
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "vorn-player: --watch: cannot restart the player: %s\n", std::strerror(errno));
    return 1;
  }
  if (errors.startupFailure() || errors.firstError()) return 1;
  return 0;
}
