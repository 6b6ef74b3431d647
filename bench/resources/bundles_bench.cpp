// 500 bundles with dependencies: loaded in the background through the manager's ten-slot
// limit, against opening the same archives directly with libzip in the same run.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zip.h>

#include "BundleFixture.h"
#include "core/ProcessState.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "resources/ResourcesManager.h"

namespace {

constexpr int kShared = 50;   // bundles that others depend on
constexpr int kLeaves = 450;  // each needs two shared bundles

std::string SharedName(int i) { return "shared/s" + std::to_string(i) + ".ab"; }
std::string LeafName(int i) { return "leaf/l" + std::to_string(i) + ".ab"; }

// One app folder for the whole run, with the 500 bundles under its Res/ folder.
struct Bundles {
  Bundles() {
    std::vector<VornTest::BundleSpec> layouts;
    const std::string filler(2048, 'x');
    for (int i = 0; i < kShared; ++i) layouts.push_back({SharedName(i), {{"data", filler}, {"name", SharedName(i)}}, {}});
    for (int i = 0; i < kLeaves; ++i) {
      layouts.push_back({LeafName(i), {{"data", filler}, {"name", LeafName(i)}},
                       {SharedName(i % kShared), SharedName((i * 7 + 1) % kShared)}});
    }
    VornTest::BuildBundles(dir.path() / "src", res(), layouts);
    for (const auto& layout : layouts) paths.push_back((res() / layout.name).string());
  }
  VornTest::fs::path res() const { return dir.path() / "app/Data/StreamingAssets/Res"; }

  VornTest::TempDir dir;
  std::vector<std::string> paths;
};

Bundles& Fixture() {
  static Bundles bundles;
  return bundles;
}

// Opens each archive with its consistency checks, reads its index and closes it: what a
// bundle load does, without the manager.
void Baseline_Libzip(benchmark::State& state) {
  const auto& paths = Fixture().paths;
  for (auto _ : state) {
    std::size_t entries = 0;
    for (const auto& path : paths) {
      int error = 0;
      zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
      if (archive == nullptr) {
        state.SkipWithError("cannot open a bundle");
        return;
      }
      zip_int64_t count = zip_get_num_entries(archive, 0);
      for (zip_int64_t i = 0; i < count; ++i) entries += zip_get_name(archive, static_cast<zip_uint64_t>(i), 0) != nullptr;
      zip_discard(archive);
    }
    benchmark::DoNotOptimize(entries);
  }
  state.counters["bundles"] = static_cast<double>(paths.size());
}

// Every leaf requested in the background at once (pulling in the shared bundles), physics
// steps until all callbacks ran, then every leaf released and one step to unload.
void ResourcesManager(benchmark::State& state) {
  auto& fixture = Fixture();
  Engine::Debug::SetConsoleEcho(false);
  Engine::Application::Configure({fixture.dir.path() / "app", fixture.dir.path() / "data", fixture.dir.path() / "cache"});
  {
    Engine::Player player;
    player.SetFrameDelta(0.02);
    Vorn::ResourcesManager* mgr = Vorn::ResourcesManager::Inst();
    player.RunFrames(1);
    mgr->OnInit();
    std::int64_t steps = 0;
    for (auto _ : state) {
      int done = 0;
      for (int i = 0; i < kLeaves; ++i) mgr->LoadABAsync(LeafName(i), [&](Vorn::AssetBundlePtr ab) { done += ab != nullptr; });
      for (int frames = 0; done < kLeaves; ++frames) {
        if (frames == 1'000'000) {
          state.SkipWithError("background loads did not finish");
          return;
        }
        player.RunFrames(1);
        ++steps;
      }
      for (int i = 0; i < kLeaves; ++i) mgr->UnloadAsync(LeafName(i));
      player.RunFrames(1);
      if (mgr->loadedCount() != 0) state.SkipWithError("bundles left loaded");
    }
    state.counters["frames_per_load"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  }
  Vorn::ResetProcessStateForTests();
}

}  // namespace

BENCHMARK(Baseline_Libzip)->Name("Bundles.Baseline_Libzip")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ResourcesManager)->Name("Bundles.ResourcesManager")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
