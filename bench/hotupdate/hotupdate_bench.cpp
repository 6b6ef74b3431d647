// The hot update at scale.
//   Manifest: a 100,000-entry manifest parsed on this thread (the baseline), against the
//             in/out check and the network check reading and comparing manifests of that
//             size in an app, where the longest single frame is what the player would feel.
//             The server is nginx, as a static update server is: the tests' loopback server
//             reads and copies a file for each request, which for an 8.5 MB manifest took
//             longer than its whole transfer.
//             WholeCheckMemory runs the same checks against vorn-serve, a process of its
//             own, so this process's resident memory is the player's alone: its peak over
//             the idle player against the bytes of the three manifests' text, and what the
//             player still holds once the checks have ended. It runs once, in an
//             executable of its own (VORN_CHECK_MEMORY_ONLY): memory that earlier benches
//             freed and the allocator kept would otherwise be reused and hide the peak.
//   Download: 2,000 small files fetched from vorn-serve on loopback by `curl --parallel`
//             (the baseline, as many connections as the engine's transport opens to one
//             host), against one network check that downloads the same files.
//   Retry:    the same 2,000 files from the in-process loopback server of the tests: a
//             clean network check (the baseline) against one where 1% of the downloads
//             fail once with 503 and are tried again (iHotRetries:2). The retry delay runs
//             on the engine clock, which advances one frame time per frame here, so the
//             figure is the cost of the retries' extra requests and bookkeeping.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "HotUpdateApp.h"
#include "Nginx.h"
#include "Memory.h"
#include "ToolProcess.h"
#include "core/AppMgr.h"
#include "engine/Debug.h"
#include "engine/WebRequest.h"
#include "hotupdate/HotUpdateController.h"
#include "hotupdate/files/VersionFiles.h"

extern char** environ;

namespace {

using namespace HotTest;
using Vorn::HotUpdateController;

constexpr int kEntries = 100000;
constexpr int kChanged = 10;
constexpr int kFiles = 2000;

// Frames are paced a little so the transfer threads get the cores a real player leaves them;
// the time of each RunFrames(1) is what one frame of the player costs the main thread.
struct FrameClock {
  double longestMs = 0;
  int frames = 0;
  bool RunUntil(App& app, const std::function<bool()>& done) {
    for (int i = 0; i < 200000; ++i) {
      if (done()) return true;
      const auto start = std::chrono::steady_clock::now();
      app.RunFrames(1);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      longestMs = std::max(longestMs, ms);
      ++frames;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }
};

// Flushes the file system that holds folder (all of it: that is what the check's own
// flush of its downloads does too).
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// Runs the in/out check, then the network check to its end.
bool RunChecks(App& app, FrameClock& clock) {
  bool inOut = false;
  HotUpdateController* hot = HotUpdateController::Builder();
  hot->StartCheckInOut([&] { inOut = true; });
  if (!clock.RunUntil(app, [&] { return inOut; })) return false;
  bool ended = false;
  hot->checkCall = nullptr;
  hot->endCall = [&] { ended = true; };
  hot->StartHotCheck();
  return clock.RunUntil(app, [&] { return ended; });
}

struct Manifests {
  Manifests() {
    // Each text is made in room taken once. Grown by doubling, the blocks of megabytes it
    // freed on the way raised the allocator's trim threshold to twice the largest of them for
    // the rest of the run (no player's start does that), and the worker arenas then kept up
    // to that much freed memory after the check, which the memory bench counted as retained.
    const std::string longest = "big/f" + std::to_string(kEntries - 1) + ".lua";
    const std::size_t room =
        kEntries * ManifestLine(longest, Vorn::Exclude::StreamingNMS::GetMD5(longest, -kEntries), 100 + kEntries).size();
    for (std::string* text : {&inner, &outer, &net}) text->reserve(room);
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "big/f" + std::to_string(i) + ".lua";
      inner += ManifestLine(name, Vorn::Exclude::StreamingNMS::GetMD5(name, i), 100 + i);
      // Every tenth outer entry differs from the inner one; the server changes kChanged more.
      const bool outerDiffers = i % 10 == 0;
      const bool changed = i % (kEntries / kChanged) == 1;
      outer += ManifestLine(name, Vorn::Exclude::StreamingNMS::GetMD5(name, outerDiffers ? -1 - i : i), 100 + i);
      net += ManifestLine(name, Vorn::Exclude::StreamingNMS::GetMD5(name, changed || outerDiffers ? -1 - i : i), 100 + i);
    }
  }
  std::string inner, outer, net;
};

const Manifests& ManifestTexts() {
  static const Manifests manifests;
  return manifests;
}

// The app's side of the checks: package revision 5 with the inner manifest, an earlier update
// to revision 6 with the outer one.
void WriteCheckStart(App& app, const Manifests& m) {
  WriteFile(app.inner() / "src_revision", "5");
  WriteFile(app.inner() / "res_revision", "1");
  WriteFile(app.inner() / "src_versions_streaming", m.inner);
  WriteFile(app.outer() / "src_revision", "6");
  WriteFile(app.outer() / "src_versions_streaming", m.outer);
}

void Baseline_Parse(benchmark::State& state) {
  const std::string& text = ManifestTexts().net;
  for (auto _ : state) {
    auto read = Vorn::Exclude::ParseManifest(text, Vorn::Exclude::NameCheck::Checked);
    benchmark::DoNotOptimize(read.table.size());
  }
  state.counters["entries"] = kEntries;
}

void ReadAndCompare(benchmark::State& state) {
  const Manifests& m = ManifestTexts();
  TempDir served;
  WriteFile(served.path() / "src_revision", "7");
  WriteFile(served.path() / "res_revision", "0");
  WriteFile(served.path() / "src_versions_streaming", m.net);
  for (int i = 1; i < kEntries; i += kEntries / kChanged) WriteFile(served.path() / ("Lua/big/f" + std::to_string(i) + ".lua"), "x");
  Nginx server(served.path(), false);
  double longestMs = 0;
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<App>(server.url());
    WriteCheckStart(*app, m);
    // The package's files and the earlier update's files have long been on the disk when a
    // player starts; flush what this set-up wrote so the check's own flush does not pay it.
    SyncFolder(app->outer());
    state.ResumeTiming();
    FrameClock clock;
    if (!RunChecks(*app, clock)) {
      state.SkipWithError("the checks did not end");
      return;
    }
    longestMs = std::max(longestMs, clock.longestMs);
    frames += clock.frames;
    state.PauseTiming();
    if (Vorn::AppMgr::Inst().outSideSrcLst.size() != kEntries / 10 + kChanged) {
      state.SkipWithError("the outside list is not what the manifests ask for");
      return;
    }
    app.reset();
    state.ResumeTiming();
  }
  state.counters["longest_frame_ms"] = longestMs;
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

[[maybe_unused]] void WholeCheckMemory(benchmark::State& state) {
  const Manifests& m = ManifestTexts();
  TempDir served;
  WriteFile(served.path() / "src_revision", "7");
  WriteFile(served.path() / "res_revision", "0");
  WriteFile(served.path() / "src_versions_streaming", m.net);
  for (int i = 1; i < kEntries; i += kEntries / kChanged) WriteFile(served.path() / ("Lua/big/f" + std::to_string(i) + ".lua"), "x");
  ServeProcess serve(served.path());
  if (serve.url().empty()) return state.SkipWithError("vorn-serve did not start");
  const double textMiB = static_cast<double>(m.inner.size() + m.outer.size() + m.net.size()) / Vorn::Bench::kMiB;
  double peakMiB = 0, retainedMiB = 0, retainedHeapMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<App>(serve.url());
    WriteCheckStart(*app, m);
    SyncFolder(app->outer());
    // The idle player, with the HTTP library already loaded (a phone's is part of the host).
    auto warmUp = Engine::WebRequest::Get(serve.url() + "/src_revision");
    warmUp->Send();
    app->RunUntil([&] { return warmUp->isDone(); });
    warmUp.reset();
    app->RunFrames(2);
    const Vorn::Bench::MemoryWindow memory;
    state.ResumeTiming();
    FrameClock clock;
    if (!RunChecks(*app, clock)) return state.SkipWithError("the checks did not end");
    state.PauseTiming();
    // The player goes on after the checks for half a second: the tables are freed on a
    // worker, not in the frame that ends the check.
    for (int i = 0; i < 100; ++i) {
      app->RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peakMiB = memory.peakOverStartMiB();
    retainedMiB = memory.retainedRssMiB();
    retainedHeapMiB = memory.retainedHeapBytes() / Vorn::Bench::kMiB;
    app.reset();
    state.ResumeTiming();
  }
  state.counters["peak_rss_mib"] = peakMiB;
  state.counters["manifest_text_mib"] = textMiB;
  state.counters["peak_over_text"] = peakMiB / textMiB;
  state.counters["retained_mib"] = retainedMiB;
  state.counters["retained_heap_mib"] = retainedHeapMiB;
}

// The 2,000 files of one release, revision 2: each name under Lua/ with its body, and the
// manifest that lists them.
struct ReleaseFiles {
  ReleaseFiles() {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "many/f" + std::to_string(i) + ".lua";
      const std::string body = "return '" + std::string(200 + i % 300, 'a' + i % 26) + "'\n";
      manifest += ManifestLine(name, Vorn::Exclude::StreamingNMS::GetMD5(name, i), static_cast<long long>(body.size()));
      names.push_back(name);
      bodies.push_back(body);
    }
  }
  std::vector<std::string> names;
  std::vector<std::string> bodies;
  std::string manifest;
};

// The release on disk, served by vorn-serve for the whole run.
struct Served {
  Served() {
    const ReleaseFiles release;
    for (std::size_t i = 0; i < release.names.size(); ++i) WriteFile(root.path() / "Lua" / release.names[i], release.bodies[i]);
    names = release.names;
    WriteFile(root.path() / "src_versions_streaming", release.manifest);
    WriteFile(root.path() / "src_revision", "2");
    WriteFile(root.path() / "res_revision", "0");
    serve = std::make_unique<ServeProcess>(root.path());
  }
  TempDir root;
  std::vector<std::string> names;
  std::unique_ptr<ServeProcess> serve;
};

// Gives the app revision 1, times the checks to their end, then looks for revision 2 in
// place: an error text, or nullptr. Called with the timing paused; it returns with the
// timing paused, except after a check that did not end.
const char* TimedUpdate(benchmark::State& state, App& app, double& longestMs) {
  WriteFile(app.inner() / "src_revision", "1");
  WriteFile(app.inner() / "res_revision", "1");
  state.ResumeTiming();
  FrameClock clock;
  if (!RunChecks(app, clock)) return "the check did not end";
  longestMs = std::max(longestMs, clock.longestMs);
  state.PauseTiming();
  if (ReadFile(app.outer() / "src_revision") != "2") return "some downloads failed";
  return nullptr;
}

Served& ServedFiles() {
  static Served served;
  return served;
}

void Baseline_CurlParallel(benchmark::State& state) {
  Served& s = ServedFiles();
  if (s.serve->url().empty()) return state.SkipWithError("vorn-serve did not start");
  for (auto _ : state) {
    state.PauseTiming();
    TempDir out;
    const auto config = out.path() / "urls.txt";
    {
      std::ofstream cfg(config);
      for (const auto& name : s.names) {
        cfg << "url = \"" << s.serve->url() << "/Lua/" << name << "\"\n"
            << "output = \"" << (out.path() / "Lua" / name).string() << "\"\n";
      }
    }
    std::vector<std::string> args = {"curl", "--silent", "--no-progress-meter", "--fail", "--create-dirs", "--parallel", "--parallel-max",
                                     std::to_string(Engine::WebRequest::kMaxConnectionsPerHost), "--config",
                                     config.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    state.ResumeTiming();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
      return state.SkipWithError("cannot run curl");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("curl failed");
  }
  state.counters["files"] = kFiles;
}

void HotCheck(benchmark::State& state) {
  Served& s = ServedFiles();
  if (s.serve->url().empty()) return state.SkipWithError("vorn-serve did not start");
  double longestMs = 0, peakMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<App>(s.serve->url());
    const Vorn::Bench::MemoryWindow memory;
    if (const char* error = TimedUpdate(state, *app, longestMs)) return state.SkipWithError(error);
    peakMiB = std::max(peakMiB, memory.peakOverStartMiB());
    app.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = kFiles;
  state.counters["peak_rss_mib"] = peakMiB;
  state.counters["longest_frame_ms"] = longestMs;
}

// The release again, on the tests' loopback server, which can fail a request on purpose.
struct RetryServed {
  RetryServed() {
    const ReleaseFiles release;
    for (std::size_t i = 0; i < release.names.size(); ++i) server.Put("Lua/" + release.names[i], release.bodies[i]);
    names = release.names;
    server.Put("src_versions_streaming", release.manifest);
    server.Put("src_revision", "2");
    server.Put("res_revision", "0");
  }
  UpdateServer server;
  std::vector<std::string> names;
};

RetryServed& RetryFiles() {
  static RetryServed served;
  return served;
}

void RetryUpdate(benchmark::State& state, bool failing) {
  RetryServed& s = RetryFiles();
  double longestMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.server.ForgetRequests();
    if (failing) {
      for (int i = 0; i < kFiles; i += 100) s.server.FailFirst("/Lua/" + s.names[static_cast<std::size_t>(i)], 1, 503);
    }
    auto app = std::make_unique<App>(s.server.url(), std::vector<std::string>{"iHotRetries:2"});
    if (const char* error = TimedUpdate(state, *app, longestMs)) return state.SkipWithError(error);
    if (failing && s.server.Requests("/Lua/" + s.names[0]) != 2) return state.SkipWithError("no retry happened");
    app.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = kFiles;
  state.counters["failing_once"] = failing ? kFiles / 100 : 0;
  state.counters["longest_frame_ms"] = longestMs;
}

void Baseline_CleanUpdate(benchmark::State& state) { RetryUpdate(state, false); }
void OnePercentFailingOnce(benchmark::State& state) { RetryUpdate(state, true); }

}  // namespace

#if VORN_CHECK_MEMORY_ONLY
BENCHMARK(WholeCheckMemory)->Name("Manifest.WholeCheckMemory")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#else
BENCHMARK(Baseline_Parse)->Name("Manifest.Baseline_Parse")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadAndCompare)->Name("Manifest.InOutAndNetworkChecks")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Baseline_CurlParallel)->Name("Download.Baseline_CurlParallel")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(HotCheck)->Name("Download.HotCheck")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Baseline_CleanUpdate)->Name("Retry.Baseline_CleanUpdate")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(OnePercentFailingOnce)->Name("Retry.OnePercentFailingOnce")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
#endif

int main(int argc, char** argv) {
  // The checks log every step; the benchmark's own output stays readable.
  Engine::Debug::SetConsoleEcho(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
