// Entries per second through LogTools.Log, which opens, appends to and closes the day's
// file for every entry, against appending the same entry texts to one open file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "diag/LogFile.h"
#include "diag/LogTools.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "util/DateTime.h"

namespace {

namespace fs = std::filesystem;

const std::string kLine = "[Error]:NullReferenceException: Object reference not set to an instance of an object";

struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vorn-diag-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the mutable data().
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

void Baseline_OpenFileAppend(benchmark::State& state) {
  TempFolder folder;
  std::FILE* out = std::fopen((folder.path / "Log.txt").c_str(), "ab");
  for (auto _ : state) {
    // Built inside the loop, so the clock read and the formatting are part of the measured time.
    const std::string entry = Vorn::LogFile::EntryText(kLine, Vorn::Clock::LocalNow());
    std::fwrite(entry.data(), 1, entry.size(), out);
    // Hands each entry to the system at once; without it most iterations would only copy into the
    // stdio buffer.
    std::fflush(out);
  }
  std::fclose(out);
  state.SetItemsProcessed(state.iterations());
}

void LogTools(benchmark::State& state) {
  // Declared before the player, so it is destroyed after it and the files are removed last.
  TempFolder folder;
  fs::create_directories(folder.path / "app" / "Data");
  Engine::Application::Configure(
      {.appDir = folder.path / "app", .persistentDir = folder.path / "data", .cacheDir = folder.path / "cache"});
  Engine::Debug::SetConsoleEcho(false);
  Engine::Player player;
  Vorn::LogTools::EnableLog(true);
  for (auto _ : state) Vorn::LogTools::Log(kLine);
  // Outside the timed loop, so the cost of stopping is not counted per entry.
  Vorn::LogTools::StopLog();
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Baseline_OpenFileAppend)->Name("Log.Baseline_OpenFileAppend");
BENCHMARK(LogTools)->Name("Log.LogTools");
BENCHMARK_MAIN();
