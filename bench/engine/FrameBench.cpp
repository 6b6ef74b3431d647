// The cost of one frame: empty, with behaviours whose Update bumps a counter, and with
// behaviours that have no per-frame call at all; against an empty frame and against a plain
// loop of virtual calls over as many objects.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "Memory.h"

namespace {

struct Idle : Engine::Behaviour {
  void Update() override { benchmark::DoNotOptimize(++ticks); }
  long ticks = 0;
};

// Awake and Start only: nothing for the passes of a frame.
struct NoUpdate : Engine::Behaviour {
  void Awake() override { benchmark::DoNotOptimize(++calls); }
  void Start() override { benchmark::DoNotOptimize(++calls); }
  long calls = 0;
};

void Frame_Baseline_EmptyLoop(benchmark::State& state) {
  Engine::Player player;
  player.RunFrames(1);
  for (auto _ : state) player.Frame(1.0 / 60);
}
BENCHMARK(Frame_Baseline_EmptyLoop)->Name("Frame.Baseline_EmptyLoop");

// What a hand-written game loop pays: one virtual Update per object, objects on the heap.
struct Updatable {
  virtual ~Updatable() = default;
  virtual void Update() = 0;
};
struct Ticker : Updatable {
  void Update() override { benchmark::DoNotOptimize(++ticks); }
  long ticks = 0;
};
struct OtherTicker : Updatable {  // a second type keeps the call a true virtual call
  void Update() override { benchmark::DoNotOptimize(ticks += 2); }
  long ticks = 0;
};

void Frame_Baseline_VirtualLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<Updatable>> objects;
  for (int i = 0; i < state.range(0); ++i) objects.push_back(std::make_unique<Ticker>());
  objects.push_back(std::make_unique<OtherTicker>());
  std::vector<Updatable*> loop;
  for (auto& o : objects) loop.push_back(o.get());
  loop.pop_back();
  benchmark::DoNotOptimize(loop.data());
  for (auto _ : state) {
    for (Updatable* o : loop) o->Update();
    benchmark::ClobberMemory();
  }
  state.counters["behaviours"] = static_cast<double>(state.range(0));
}
BENCHMARK(Frame_Baseline_VirtualLoop)->Name("Frame.Baseline_VirtualLoop")->Arg(10000);

void Frame_IdleBehaviours(benchmark::State& state) {
  Engine::Player player;
  Vorn::Bench::ReturnFreedMemory();
  const double heapBefore = static_cast<double>(Vorn::Bench::HeapBytes());
  for (int i = 0; i < state.range(0); ++i) {
    Engine::GameObject::Create("Idle" + std::to_string(i))->AddComponent<Idle>();
  }
  player.RunFrames(2);
  const double heapBytes = static_cast<double>(Vorn::Bench::HeapBytes()) - heapBefore;
  for (auto _ : state) player.Frame(1.0 / 60);
  state.counters["behaviours"] = static_cast<double>(state.range(0));
  // A game object with one behaviour, names included.
  state.counters["heap_bytes_per_behaviour"] = heapBytes / static_cast<double>(state.range(0));
}
BENCHMARK(Frame_IdleBehaviours)->Name("Frame.IdleBehaviours")->Arg(1)->Arg(100)->Arg(10000);

void Frame_NoUpdateBehaviours(benchmark::State& state) {
  Engine::Player player;
  for (int i = 0; i < state.range(0); ++i) {
    Engine::GameObject::Create("Still" + std::to_string(i))->AddComponent<NoUpdate>();
  }
  player.RunFrames(2);
  for (auto _ : state) player.Frame(1.0 / 60);
  state.counters["behaviours"] = static_cast<double>(state.range(0));
}
BENCHMARK(Frame_NoUpdateBehaviours)->Name("Frame.NoUpdateBehaviours")->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
