// vorn-player APP_DIR: configures the app's folders, installs the host, builds the first
// scene from Data/scene.json and runs the frame loop on the real clock until the app quits,
// a limit is reached, or SIGINT/SIGTERM arrives. SIGUSR1 pauses the app, SIGUSR2 resumes it.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Scene.h"
#include "host/AppStart.h"
#include "host/Host.h"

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
      "App folder: Data/scene.json (the first scene), Data/Resources/ (text resources and clips by name),\n"
      "Data/StreamingAssets/ (the read-only data directory: Definition, revision files, manifests, Lua/, Res/).\n"
      "Signals: SIGUSR1 pauses the app, SIGUSR2 resumes it.\n"
      "Exit status: 0 when the app quit or a limit was reached, 1 when the first scene does not load,\n"
      "2 for a bad command line or app folder.");
  std::string appDir;
  std::string dataDir;
  std::string cacheDir;
  std::optional<std::int64_t> frames;
  std::optional<double> seconds;
  cli.add_option("APP_DIR", appDir, "the app folder, holding Data/, or a package file (vorn-pack apk)")
      ->required()
      ->type_name("");
  cli.add_option("--data", dataDir,
                 "writable data directory; default $XDG_DATA_HOME/vorn/<app folder name> (~/.local/share/...)")
      ->type_name("DIR");
  cli.add_option("--cache", cacheDir,
                 "cache directory; default DIR/cache with --data, else $XDG_CACHE_HOME/vorn/<app folder name>")
      ->type_name("DIR");
  cli.add_option("--frames", frames, "stop after N frames")->check(Positive())->type_name("N");
  cli.add_option("--seconds", seconds, "stop after S seconds of real time")->check(Positive())->type_name("S");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vorn-player: %s (see --help)\n", e.what());
    return 2;
  }

  if (auto problem = Vorn::Host::PackageProblem(appDir)) {
    std::fprintf(stderr, "vorn-player: %s\n", problem->c_str());
    return 2;
  }

  Engine::AppFolders folders = Engine::Application::DefaultFolders(appDir);
  if (!dataDir.empty()) {
    folders.persistentDir = dataDir;
    folders.cacheDir = std::filesystem::path(dataDir) / "cache";
  }
  if (!cacheDir.empty()) folders.cacheDir = cacheDir;
  Engine::Application::Configure(folders);

  Engine::Player player;
  InstallSignals();
  player.AddFrameHook([&player] {
    if (const std::sig_atomic_t asked = pauseSignal) {
      pauseSignal = 0;
      player.SetPaused(asked == 1);
    }
  });
  Vorn::Host::Install();
  if (auto problem = Vorn::Host::LoadFirstScene()) {
    std::fprintf(stderr, "vorn-player: %s\n", problem->c_str());
    return 1;
  }
  player.Run({frames, seconds});
  player.Shutdown();
  return 0;
}
