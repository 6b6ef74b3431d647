#pragma once
// The scene and loop state of one Player, and the privileged operations on objects that the
// public classes share. Main thread only.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "CallbackList.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Routine.h"

namespace Engine::detail {

struct RoutineEntry {
  RoutineId id = 0;
  Behaviour* owner = nullptr;  // cleared when the routine ends or is stopped
  Routine::Handle root;        // owned; destroyed when the routine ends or is stopped
  std::coroutine_handle<> leaf;  // the innermost coroutine to resume
  Wait wait{WaitKind::NextFrame};
  std::int64_t parkedFrame = 0;   // frame in which it suspended
  std::uint64_t parkedPhase = 0;  // routine phase serial when it suspended
  bool running = false;
  bool dead = false;
};

struct PendingDestroy {
  Object* target;
  LiveHandle live;  // target is gone when live->target is null
  double due;
};

// The behaviours one per-frame pass calls: those with that call that have started, are
// enabled and sit on an object active in the hierarchy, in attach order. The lifecycle keeps
// it exact (detail_access::SyncPerFrame), so a pass visits nobody else. Joining or leaving
// during a pass is safe: one that leaves is skipped; one that joins is called in it when its
// place is one the pass has not reached yet. Leaving leaves a hole until Compact, which runs
// between passes.
class PerFrameList {
 public:
  void Insert(Behaviour* b, std::uint64_t order) {
    const std::size_t at = Find(order);
    if (at < orders_.size() && orders_[at] == order) {  // its own hole
      members_[at] = b;
      --holes_;
      return;
    }
    members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(at), b);
    orders_.insert(orders_.begin() + static_cast<std::ptrdiff_t>(at), order);
    for (Pass* pass = passes_; pass; pass = pass->outer) {
      if (at < pass->next) ++pass->next;
    }
  }

  void Remove(std::uint64_t order) {
    const std::size_t at = Find(order);
    if (at == orders_.size() || orders_[at] != order || !members_[at]) return;
    members_[at] = nullptr;
    ++holes_;
  }

  // Calls `call` on each member in order, including those that join ahead of the pass.
  template <class F>
  void Run(F&& call) {
    ++perFramePassesBegun;
    Pass pass{0, passes_};
    passes_ = &pass;
    struct Restore {
      PerFrameList& list;
      Pass& pass;
      ~Restore() {
        ++perFramePassesBegun;  // what follows the pass is not part of it
        list.passes_ = pass.outer;
      }
    } restore{*this, pass};
    while (pass.next < members_.size()) {
      Behaviour* b = members_[pass.next++];
      if (b) call(*b);
    }
  }

  void Compact() {
    if (holes_ == 0 || passes_) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (!members_[i]) continue;
      members_[kept] = members_[i];
      orders_[kept] = orders_[i];
      ++kept;
    }
    members_.resize(kept);
    orders_.resize(kept);
    holes_ = 0;
  }

  std::size_t size() const { return members_.size() - holes_; }

 private:
  struct Pass {
    std::size_t next;  // index of the next member to visit
    Pass* outer;       // a pass of the same list running further up the stack
  };
  // The index of the first entry whose order is not below `order`.
  std::size_t Find(std::uint64_t order) const {
    if (orders_.empty() || orders_.back() < order) return orders_.size();
    return static_cast<std::size_t>(std::lower_bound(orders_.begin(), orders_.end(), order) - orders_.begin());
  }

  std::vector<Behaviour*> members_;    // null: a hole
  std::vector<std::uint64_t> orders_;  // attach order of each entry, kept by a hole: sorted
  std::size_t holes_ = 0;
  Pass* passes_ = nullptr;
};

// Index of each per-frame pass in World::perFrame.
enum PerFramePass : std::size_t { kFixedUpdatePass = 0, kUpdatePass = 1, kLateUpdatePass = 2, kPerFramePasses = 3 };

class World {
 public:
  World();
  ~World();

  // Clock (Time.h reads these).
  double time = 0;
  double deltaTime = 0;
  double frameTime = 0;  // time() outside fixed steps
  double frameDeltaTime = 0;
  double unscaledDeltaTime = 0;
  double fixedTime = 0;
  std::int64_t fixedSteps = 0;
  double virtualRealtime = 0;
  bool realClock = false;
  std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
  std::int64_t frameCount = 0;
  bool inFixedStep = false;

  // Objects in creation order (owning; null slots until compaction) and behaviours.
  std::vector<std::unique_ptr<GameObject>> objects;
  std::size_t objectHoles = 0;
  std::vector<Behaviour*> behaviours;
  std::size_t behaviourHoles = 0;
  std::uint64_t nextBehaviourOrder = 1;
  std::array<PerFrameList, kPerFramePasses> perFrame;  // bit k of PerFrameCall is perFrame[k]
  std::vector<Behaviour*> startQueue;
  std::vector<Behaviour*> startScratch;
  std::vector<PendingDestroy> destroys;

  // Routines.
  std::vector<std::unique_ptr<RoutineEntry>> routines;
  RoutineEntry* currentRoutine = nullptr;
  std::uint64_t routinePhase = 0;
  RoutineId nextRoutineId = 1;
  int routinePassDepth = 0;

  CallbackList<void()> fixedHooks;
  CallbackList<void()> frameHooks;

  // While > 0 (a scene is being built), components attach and activate without callbacks;
  // ResumeLifecycle runs Awake/OnEnable for everything created meanwhile.
  int lifecycleSuspended = 0;
  std::size_t suspendedFromSlot = 0;
  std::optional<std::filesystem::path> sceneChange;

  bool shuttingDown = false;
};

// The live world; throws std::logic_error naming `operation` when there is no Player.
World& RequireWorld(const char* operation);
World* CurrentWorld();

// Runs a user callback; an exception it throws goes to the log as an Exception.
template <class F>
void Guarded(const char* what, F&& f);
template <class F>
void Guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogCallbackError(what, &e);
  } catch (...) {
    LogCallbackError(what, nullptr);
  }
}

// Routines (Routines.cpp).
void KillRoutinesOf(World& world, Behaviour& owner);
void KillRoutine(World& world, RoutineEntry& entry);
void RunRoutinePhase(World& world, bool endOfFrame);
void CompactRoutines(World& world);
void KillAllRoutines(World& world);

// Messages and background log lines (Messages.cpp, Debug.cpp).
void DeliverMessages();
void ClearMessages();
void DeliverQueuedLogs();
// Prints the console's repeat counts that are due (all of them with `all`).
void PrintOwedRepeats(bool all);
void SetMainThread(std::thread::id id);

// Application events (Application.cpp).
void NotifyPause(bool paused);
void NotifyQuit();

// Input (Input.cpp).
void SampleInput();
void ResetInput();

}  // namespace Engine::detail

namespace Engine {

// Privileged operations on objects, shared by GameObject, Behaviour, the loop and the scene
// loader (the classes befriend it).
struct detail_access {
  static void Attach(GameObject& owner, std::unique_ptr<Component> component);
  static void PropagateActive(GameObject& object, bool active);
  static void AwakeAndEnable(Behaviour& b);
  static void Disable(Behaviour& b);
  // Puts `b` into (or takes it out of) the per-frame lists its state and calls ask for.
  static void SyncPerFrame(Behaviour& b);
  static void LeavePerFrame(detail::World& world, Behaviour& b);
  static void DestroyComponentNow(Component& c);
  static void DestroyObjectNow(GameObject& object);
  static void ResumeLifecycle(detail::World& world);
  static void Compact(detail::World& world);
  static void DestroyAll(detail::World& world, bool keepPersistent);

  static void CallStart(Behaviour& b) { b.Start(); }
  static void CallUpdate(Behaviour& b) { b.Update(); }
  static void CallFixedUpdate(Behaviour& b) { b.FixedUpdate(); }
  static void CallLateUpdate(Behaviour& b) { b.LateUpdate(); }
  static void CallOnDestroy(Behaviour& b) { b.OnDestroy(); }
  static void CallPause(Behaviour& b, bool paused) { b.OnApplicationPause(paused); }
  static bool started(const Behaviour& b) { return b.started_; }
  static void setStarted(Behaviour& b) { b.started_ = true; }
  static bool awoken(const Behaviour& b) { return b.awoken_; }
  static bool& startQueued(Behaviour& b) { return b.startQueued_; }
  static std::uint32_t& routines(Behaviour& b) { return b.routines_; }
  static std::uint32_t& slot(Behaviour& b) { return b.slot_; }
  static std::size_t& slot(GameObject& g) { return g.slot_; }
  static bool& destroyRequested(Object& o) { return o.destroyRequested_; }
  static ComponentList& components(GameObject& g) { return g.components_; }
  static GameObject* Construct(std::string name) { return new GameObject(std::move(name)); }
  // Takes the object out of its parent's children without any activation change.
  static void Unlink(GameObject& g) {
    if (g.parent_) std::erase(g.parent_->children_, &g);
    g.parent_ = nullptr;
  }
  static void SetDontDestroyOnLoad(GameObject& g, bool v) { g.dontDestroyOnLoad_ = v; }
};

}  // namespace Engine
