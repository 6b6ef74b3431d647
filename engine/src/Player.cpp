/*
 * Drives the simulation: a single Player at a time owns a World, and Frame moves it forward by a
 * given elapsed time. A frame takes in queued logs, input, messages and a requested scene change,
 * catches up on fixed steps, starts newly enabled behaviours, then runs updates, hooks, routines
 * and late updates before destroying what is due. Run feeds Frame from the steady clock and sleeps
 * between frames, while RunFrames and RunUntil pass a stored delta and do not wait. The Time
 * functions read the same World through the current pointer.
 */
#include "engine/Player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "World.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/Time.h"

namespace Engine {

namespace {

Player* current = nullptr;
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "RequestStop must be async-signal-safe");

constexpr double kFixedDelta = 0.02;
constexpr double kMaximumDelta = 1.0 / 3.0;

// The list holds exactly the started, active and enabled behaviours with this call.
void RunFixedUpdates(detail::World& world) {
  world.perFrame[detail::kFixedUpdatePass].Run(
      [](Behaviour& b) { detail::Guarded("FixedUpdate", [&] { detail_access::CallFixedUpdate(b); }); });
}
void RunUpdates(detail::World& world) {
  world.perFrame[detail::kUpdatePass].Run(
      [](Behaviour& b) { detail::Guarded("Update", [&] { detail_access::CallUpdate(b); }); });
}
void RunLateUpdates(detail::World& world) {
  world.perFrame[detail::kLateUpdatePass].Run(
      [](Behaviour& b) { detail::Guarded("LateUpdate", [&] { detail_access::CallLateUpdate(b); }); });
}

void RunStarts(detail::World& world) {
  // Start may enable further behaviours; they start in the same step, a few rounds deep.
  for (int round = 0; round < 8 && !world.startQueue.empty(); ++round) {
    // Swapping lets Start add to startQueue while this round walks startScratch, so the loop never
    // iterates over a vector that is growing. What was added waits for the next round, and after
    // eight rounds for the next frame.
    std::swap(world.startQueue, world.startScratch);
    for (std::size_t i = 0; i < world.startScratch.size(); ++i) {
      Behaviour* b = world.startScratch[i];
      if (!b) continue;
      // Cleared before the checks, so a behaviour passed over because it is disabled can be queued
      // again later.
      detail_access::startQueued(*b) = false;
      if (detail_access::started(*b) || !b->isActiveAndEnabled()) continue;  // OnEnable queues it again
      detail_access::setStarted(*b);
      detail_access::SyncPerFrame(*b);  // Update from this frame on
      detail::Guarded("Start", [&] { detail_access::CallStart(*b); });
    }
    world.startScratch.clear();
  }
  // A scene's worth of starts grows both queues; what they keep afterwards is a few frames'
  // worth, so a burst does not stay on the heap for good.
  constexpr std::size_t kKeptStarts = 256;
  for (std::vector<Behaviour*>* queue : {&world.startQueue, &world.startScratch}) {
    if (queue->empty() && queue->capacity() > kKeptStarts) std::vector<Behaviour*>().swap(*queue);
  }
}

void RunDestroys(detail::World& world) {
  std::size_t i = 0;
  while (i < world.destroys.size()) {
    const detail::PendingDestroy& pending = world.destroys[i];
    if (!pending.live->target) {
      // The next entry slides into slot i, so i stays where it is; advancing it would skip that
      // entry.
      world.destroys.erase(world.destroys.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (pending.due <= world.frameTime + 1e-9) {
      Object* target = pending.target;
      // The target is copied and the entry erased before destruction, because pending refers into
      // this vector and destroying an object may run code that queues further destroys.
      world.destroys.erase(world.destroys.begin() + static_cast<std::ptrdiff_t>(i));
      DestroyImmediate(target);
    } else {
      ++i;
    }
  }
}

}  // namespace

namespace detail {

World::World() : fixedHooks("fixed-step hook"), frameHooks("frame hook") {}
World::~World() = default;

World* CurrentWorld() { return current ? &current->world() : nullptr; }

World& RequireWorld(const char* operation) {
  if (!current) throw std::logic_error(std::string(operation) + ": no Engine::Player is running");
  return current->world();
}

}  // namespace detail

Player::Player() : world_(std::make_unique<detail::World>()) {
  // Throwing here leaves current untouched, and the destructor does not run for a half-built
  // Player, so the one already running keeps its place.
  if (current) throw std::logic_error("Engine::Player: another Player is running");
  current = this;
  stopRequested.store(false);
  detail::SetMainThread(std::this_thread::get_id());
  detail::ClearMessages();
  detail::ResetInput();
  Application::ResetQuit();
}

Player::~Player() {
  // Runs while current still points here, so code called during teardown can reach the world.
  Shutdown();
  current = nullptr;
}

Player* Player::Current() { return current; }

void Player::Shutdown() {
  detail::World& world = *world_;
  if (world.shuttingDown) return;
  world.shuttingDown = true;
  detail_access::DestroyAll(world, false);
  detail::KillAllRoutines(world);
  world.destroys.clear();
  world.startQueue.clear();
  world.fixedHooks.Clear();
  world.frameHooks.Clear();
  // Lowered again so that a later call, such as the one from the destructor after an explicit
  // Shutdown, does its work too; the flag only blocks re-entry.
  world.shuttingDown = false;
  detail::PrintOwedRepeats(true);
}

void Player::RunFrames(int count) {
  for (int i = 0; i < count; ++i) Frame(frameDelta_);
}

bool Player::RunUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    Frame(frameDelta_);
  }
  // Tests once more after the last frame, so a condition met by that frame counts, and with
  // maxFrames 0 the predicate is still asked once.
  return pred();
}

void Player::Frame(double elapsedSeconds) {
  detail::World& world = *world_;
  ++world.frameCount;
  const double elapsed = std::max(0.0, elapsedSeconds);
  // A long stall is cut so that it cannot demand a flood of fixed steps. An elapsed time of 1 s
  // moves frameTime by 1/3 s, while unscaledDeltaTime and virtualRealtime still take the full
  // second.
  const double delta = std::min(elapsed, kMaximumDelta);
  world.unscaledDeltaTime = elapsed;
  world.virtualRealtime += elapsed;
  world.frameTime += delta;
  world.frameDeltaTime = delta;
  world.time = world.frameTime;
  world.deltaTime = delta;

  // 1. What other threads queued, and a requested scene change.
  detail::DeliverQueuedLogs();
  detail::PrintOwedRepeats(false);
  detail::SampleInput();
  detail::DeliverMessages();
  if (world.sceneChange) {
    // Moved out and reset before anything is destroyed, so a change requested during the teardown
    // or the load is kept for the next frame instead of being wiped.
    const std::filesystem::path file = std::move(*world.sceneChange);
    world.sceneChange.reset();
    detail_access::DestroyAll(world, true);
    Scene::LoadFile(file);
  }

  // 2. Fixed steps up to the frame's time.
  const auto due = static_cast<std::int64_t>(std::floor((world.frameTime + 1e-9) / kFixedDelta));
  world.inFixedStep = true;
  // Steps are counted from the start and fixedTime is the count times the step, so rounding errors
  // do not pile up. At frameTime 0.05 the due count is 2, giving steps at 0.02 and 0.04; the
  // remaining 0.01 carries over to a later frame.
  while (world.fixedSteps < due) {
    ++world.fixedSteps;
    world.fixedTime = static_cast<double>(world.fixedSteps) * kFixedDelta;
    world.time = world.fixedTime;
    world.deltaTime = kFixedDelta;
    RunFixedUpdates(world);
    world.fixedHooks.Call();
  }
  world.inFixedStep = false;
  // The fixed steps overwrote time and deltaTime, so the frame's own values are put back for the
  // passes below.
  world.time = world.frameTime;
  world.deltaTime = delta;

  // 3.-8.
  RunStarts(world);
  RunUpdates(world);
  world.frameHooks.Call();
  detail::RunRoutinePhase(world, false);
  RunLateUpdates(world);
  detail::RunRoutinePhase(world, true);
  RunDestroys(world);
  detail::CompactRoutines(world);
  detail_access::Compact(world);
}

std::int64_t Player::Run(Limits limits) {
  using Clock = std::chrono::steady_clock;
  detail::World& world = *world_;
  world.realClock = true;
  const auto begin = Clock::now();
  auto last = begin;
  std::int64_t frames = 0;
  // The stop flag is cleared only in the constructor, so after RequestStop another Run on the same
  // Player plays no frames and returns 0.
  while (!stopRequested.load() && !Application::quitRequested()) {
    if (limits.frames && frames >= *limits.frames) break;
    const auto frameStart = Clock::now();
    if (limits.seconds && std::chrono::duration<double>(frameStart - begin).count() >= *limits.seconds) break;
    const int rate = Application::targetFrameRate() > 0 ? Application::targetFrameRate() : 60;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    // The first frame counts one period, so Time::deltaTime is never 0.
    const double elapsed = frames == 0 ? 1.0 / rate : std::chrono::duration<double>(frameStart - last).count();
    last = frameStart;
    Frame(elapsed);
    ++frames;
    // The deadline counts from the frame's start, so work time is part of the period. A frame that
    // overran does not sleep, and the next one sees the longer elapsed time.
    std::this_thread::sleep_until(frameStart + period);
  }
  detail::NotifyQuit();
  return frames;
}

void Player::RequestStop() noexcept { stopRequested.store(true); }

void Player::SetPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  detail::World& world = *world_;
  // The count is taken first, so behaviours added by a handler are not called for this change;
  // indexing stays valid if the vector reallocates.
  const std::size_t count = world.behaviours.size();
  for (std::size_t i = 0; i < count; ++i) {
    Behaviour* b = world.behaviours[i];
    if (b && detail_access::awoken(*b) && b->gameObject()->activeInHierarchy()) {
      detail::Guarded("OnApplicationPause", [&] { detail_access::CallPause(*b, paused); });
    }
  }
  detail::NotifyPause(paused);
}

HookId Player::AddFixedStepHook(std::function<void()> hook) { return world_->fixedHooks.Add(std::move(hook)); }
void Player::RemoveFixedStepHook(HookId id) { world_->fixedHooks.Remove(id); }
HookId Player::AddFrameHook(std::function<void()> hook) { return world_->frameHooks.Add(std::move(hook)); }
void Player::RemoveFrameHook(HookId id) { world_->frameHooks.Remove(id); }

namespace Time {

double time() {
  auto* w = detail::CurrentWorld();
  return w ? w->time : 0;
}
double deltaTime() {
  auto* w = detail::CurrentWorld();
  return w ? w->deltaTime : 0;
}
double unscaledDeltaTime() {
  auto* w = detail::CurrentWorld();
  return w ? w->unscaledDeltaTime : 0;
}
double fixedTime() {
  auto* w = detail::CurrentWorld();
  return w ? w->fixedTime : 0;
}
double fixedDeltaTime() { return kFixedDelta; }
double maximumDeltaTime() { return kMaximumDelta; }
double realtimeSinceStartup() {
  auto* w = detail::CurrentWorld();
  if (!w) return 0;
  // Until Run switches to the real clock, this is the sum of the elapsed times given to Frame, so
  // frames stepped by hand give repeatable values.
  if (!w->realClock) return w->virtualRealtime;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - w->startedAt).count();
}
std::int64_t frameCount() {
  auto* w = detail::CurrentWorld();
  return w ? w->frameCount : 0;
}

}  // namespace Time
}  // namespace Engine
