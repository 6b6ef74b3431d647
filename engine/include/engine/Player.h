#pragma once
// Player: owns the scene and runs the frame loop on the thread that constructs it (the
// main thread). One Player at a time; GameObject::Create and the rest need it.
//
// One frame:
//   1. deliver the queued engine messages (Messages.h), apply a requested scene change
//   2. fixed steps of Time::fixedDeltaTime() (0.02 s), as many as elapsed time asks (at
//      most maximumDeltaTime worth per frame); each runs every FixedUpdate, then the
//      fixed-step hooks
//   3. Start of new behaviours
//   4. Update, then the frame hooks
//   5. routines waiting for the next frame, for seconds or for an operation
//   6. LateUpdate
//   7. routines waiting for the end of the frame
//   8. pending destroys that are due
// The FixedUpdate, Update and LateUpdate passes visit only the behaviours that have that
// call (Behaviour.h), in the order they were added. An idle frame (nothing to deliver,
// start or destroy) allocates nothing.
//
// Tests use the virtual clock (RunFrames/RunUntil advance time by frameDelta, never sleep);
// vorn-player uses Run, on the real clock at Application::targetFrameRate.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Engine {

namespace detail {
class World;
}

using HookId = std::uint64_t;

class Player {
 public:
  Player();
  ~Player();  // destroys every object (OnDisable/OnDestroy run)
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The live player, or nullptr.
  static Player* Current();

  // Virtual clock: the engine time that each RunFrames/RunUntil frame advances.
  void SetFrameDelta(double seconds) { frameDelta_ = seconds; }
  double frameDelta() const { return frameDelta_; }
  void RunFrames(int count);
  // Runs frames until pred() is true (checked before each frame); false if it still was
  // not after maxFrames frames.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames);
  // One frame of `elapsedSeconds` (virtual clock).
  void Frame(double elapsedSeconds);

  // Real clock: runs frames paced to Application::targetFrameRate (60 when <= 0) until
  // Application::Quit, RequestStop, or a limit. Returns the number of frames run.
  struct Limits {
    std::optional<std::int64_t> frames;
    std::optional<double> seconds;
  };
  std::int64_t Run(Limits limits = {});
  // Async-signal-safe: makes Run return after the current frame.
  static void RequestStop() noexcept;

  // Pauses or resumes the app: OnApplicationPause(paused) on every awake behaviour, then
  // the Application pause listeners. Repeating the same state does nothing.
  void SetPaused(bool paused);
  bool paused() const { return paused_; }

  // Hooks run on the main thread; removing one from inside a hook is safe. A hook added
  // during a pass first runs in the next pass.
  HookId AddFixedStepHook(std::function<void()> hook);
  void RemoveFixedStepHook(HookId id);
  HookId AddFrameHook(std::function<void()> hook);
  void RemoveFrameHook(HookId id);

  // Destroys every object now (OnDisable/OnDestroy run). The destructor calls it.
  void Shutdown();

  detail::World& world() { return *world_; }

 private:
  std::unique_ptr<detail::World> world_;
  double frameDelta_ = 1.0 / 60.0;
  bool paused_ = false;
};

}  // namespace Engine
