// The cost of one idle frame with 1, 100 and 10,000 behaviours, against the frame of an
// empty scene.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/Engine.h"

namespace {

struct Idle : Engine::Behaviour {
  void Update() override { benchmark::DoNotOptimize(++ticks); }
  long ticks = 0;
};

void Frame_Baseline_EmptyLoop(benchmark::State& state) {
  Engine::Player player;
  player.RunFrames(1);
  for (auto _ : state) player.Frame(1.0 / 60);
}
BENCHMARK(Frame_Baseline_EmptyLoop)->Name("Frame.Baseline_EmptyLoop");

void Frame_IdleBehaviours(benchmark::State& state) {
  Engine::Player player;
  for (int i = 0; i < state.range(0); ++i) {
    Engine::GameObject::Create("Idle" + std::to_string(i))->AddComponent<Idle>();
  }
  player.RunFrames(2);
  for (auto _ : state) player.Frame(1.0 / 60);
  state.counters["behaviours"] = static_cast<double>(state.range(0));
}
BENCHMARK(Frame_IdleBehaviours)->Name("Frame.IdleBehaviours")->Arg(1)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
