// What a sound request and a frame of end detection cost. SoundRequest: a clip decoded from
// its file on every request (the baseline) against LoadSound through the fallback loader,
// which finds the live clip again. AudioFrame: an empty frame against one with six sounds
// and the music playing.
#include <benchmark/benchmark.h>

#include <memory>

#include "AudioApp.h"
#include "engine/AudioClip.h"
#include "engine/Debug.h"
#include "media/AudioManager.h"

namespace {

using namespace MediaTest;
using Vorn::AudioManager;

struct BenchApp {
  BenchApp() {
    Engine::Debug::SetConsoleEcho(false);
    app = std::make_unique<AudioApp>();
    app->AddClip("Sounds/click", 0.25);
    app->AddClip("Sounds/loop", 4.0);
  }
  std::unique_ptr<AudioApp> app;
};

void BaselineFromFile(benchmark::State& state) {
  BenchApp bench;
  const fs::path file = bench.app->resources() / "Sounds" / "click.wav";
  for (auto _ : state) benchmark::DoNotOptimize(Engine::AudioClip::LoadFromFile(file));
}
BENCHMARK(BaselineFromFile)->Name("SoundRequest.BaselineFromFile");

void FallbackLoadSound(benchmark::State& state) {
  BenchApp bench;
  AudioManager* manager = AudioManager::Inst();
  manager->InitAudio();
  for (const auto& unit : manager->idleUnits()) unit->loadedAutoPlay = true;
  const auto keep = Engine::Resources::LoadAudioClip("Sounds/click");
  for (auto _ : state) {
    manager->LoadSound("Sounds/click", nullptr);
    manager->StopAllSound();
  }
}
BENCHMARK(FallbackLoadSound)->Name("SoundRequest.FallbackLoadSound");

void BaselineIdleFrame(benchmark::State& state) {
  BenchApp bench;
  for (auto _ : state) bench.app->player().RunFrames(1);
}
BENCHMARK(BaselineIdleFrame)->Name("AudioFrame.BaselineIdle");

void SixPlayingFrame(benchmark::State& state) {
  BenchApp bench;
  AudioManager* manager = AudioManager::Inst();
  manager->InitAudio();
  auto loader = [](AudioManager::AudioUnitPtr unit) {
    unit->isLoop = true;
    unit->source->SetClip(Engine::Resources::LoadAudioClip(unit->url));
    unit->Play();
  };
  for (int i = 0; i < AudioManager::SoundMax; ++i) manager->LoadSound("Sounds/loop", loader);
  manager->LoadMusic("Sounds/loop", loader);
  for (auto _ : state) bench.app->player().RunFrames(1);
}
BENCHMARK(SixPlayingFrame)->Name("AudioFrame.SixPlaying");

}  // namespace

BENCHMARK_MAIN();
