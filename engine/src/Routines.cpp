// The routine scheduler: which suspended routine resumes in which step of the frame.

#include <algorithm>

#include <fmt/format.h>

#include "World.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Time.h"

namespace Engine {

namespace detail {

namespace {

// Ends a routine for good. The owner's count drops only while the owner is still set, so a call
// after KillRoutine does not count twice. The entry itself stays in the list until
// CompactRoutines.
void Finish(World& world, RoutineEntry& entry) {
  if (entry.owner) {
    --detail_access::routines(*entry.owner);
    entry.owner = nullptr;
  }
  entry.dead = true;
  if (entry.root) {
    // Destroying the frame runs the destructors of its locals (and of awaited sub-routines).
    auto root = std::exchange(entry.root, {});
    root.destroy();
  }
}

// Runs a routine up to its next wait or its end. The previous current routine is saved and put
// back because a routine may start another one, which then runs nested inside it.
void Resume(World& world, RoutineEntry& entry) {
  RoutineEntry* outer = world.currentRoutine;
  world.currentRoutine = &entry;
  entry.running = true;
  // The leaf is the innermost suspended coroutine, so a wait inside an awaited sub-routine resumes
  // there and not at the root.
  entry.leaf.resume();
  entry.running = false;
  world.currentRoutine = outer;
  // KillRoutine only marks a running routine. Its frame may be destroyed now that it has
  // suspended.
  if (entry.dead) {
    Finish(world, entry);
  } else if (entry.root.done()) {
    if (auto error = entry.root.promise().error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        LogCallbackError("routine", &e);
      } catch (...) {
        LogCallbackError("routine", nullptr);
      }
    }
    Finish(world, entry);
  }
}

bool Ready(World& world, RoutineEntry& entry, bool endOfFrame, std::uint64_t phase) {
  const Wait& wait = entry.wait;
  // A routine parked during pass 8 needs a pass numbered 9 or higher, so it cannot resume in the
  // pass that parked it.
  if (wait.kind == WaitKind::EndOfFrame) return endOfFrame && entry.parkedPhase < phase;
  // The other waits last at least until the next frame, however short: parked in frame 10, a
  // routine is not looked at before frame 11.
  if (endOfFrame || entry.parkedFrame >= world.frameCount) return false;
  switch (wait.kind) {
    case WaitKind::NextFrame:
      return true;
    case WaitKind::Seconds:
      // The tolerance absorbs rounding: ten steps of 0.1 add up to 0.9999999999999999, which still
      // satisfies a wait until 1.0.
      return world.time + 1e-9 >= wait.until;
    case WaitKind::Condition: {
      bool ready = false;
      // Cleared only after the condition has returned, so one that throws leaves it set and the
      // routine is killed instead of being asked again.
      bool failed = true;
      Guarded("routine wait condition", [&] {
        ready = wait.ready ? wait.ready(wait.subject) : (wait.predicate ? wait.predicate() : true);
        failed = false;
      });
      if (failed) KillRoutine(world, entry);
      return ready && !failed;
    }
    case WaitKind::EndOfFrame:
      break;
  }
  return false;
}

}  // namespace

// Records on the current routine what it waits for and which coroutine to resume. Frame and pass
// are stored so that Ready can tell a later step from the present one.
void Park(Wait wait, std::coroutine_handle<> leaf) {
  World* world = CurrentWorld();
  if (!world || !world->currentRoutine) {
    Debug::LogError("co_await on an engine wait outside a routine started with StartRoutine; it never resumes");
    return;
  }
  RoutineEntry& entry = *world->currentRoutine;
  entry.wait = std::move(wait);
  entry.leaf = leaf;
  entry.parkedFrame = world->frameCount;
  entry.parkedPhase = world->routinePhase;
}

void KillRoutine(World& world, RoutineEntry& entry) {
  if (entry.dead) return;
  entry.dead = true;
  if (entry.owner) {
    --detail_access::routines(*entry.owner);
    entry.owner = nullptr;
  }
  // A running routine (it stopped itself, or deactivated its own object) is destroyed by
  // Resume once it has suspended.
  if (!entry.running) Finish(world, entry);
}

// Walks by index, since destroying a routine runs destructors of its locals, and code there could
// add to the list and invalidate iterators.
void KillRoutinesOf(World& world, Behaviour& owner) {
  if (detail_access::routines(owner) == 0) return;
  for (std::size_t i = 0; i < world.routines.size(); ++i) {
    RoutineEntry& entry = *world.routines[i];
    if (entry.owner == &owner) KillRoutine(world, entry);
  }
}

void RunRoutinePhase(World& world, bool endOfFrame) {
  const std::uint64_t phase = ++world.routinePhase;
  ++world.routinePassDepth;
  // The count is fixed up front: routines started during this pass have already run to their first
  // wait and are left for a later pass.
  const std::size_t count = world.routines.size();
  for (std::size_t i = 0; i < count; ++i) {
    RoutineEntry& entry = *world.routines[i];
    if (entry.dead || entry.running) continue;
    // Checking the condition can itself kill the routine, hence the second look at dead.
    if (Ready(world, entry, endOfFrame, phase) && !entry.dead) Resume(world, entry);
  }
  --world.routinePassDepth;
}

void CompactRoutines(World& world) {
  // Erasing shifts the indexes that a pass is using and frees entries that Resume still refers to,
  // so it waits until neither is active.
  if (world.routinePassDepth > 0 || world.currentRoutine) return;
  std::erase_if(world.routines, [](const auto& e) { return e->dead && !e->running; });
}

void KillAllRoutines(World& world) {
  for (std::size_t i = 0; i < world.routines.size(); ++i) KillRoutine(world, *world.routines[i]);
  CompactRoutines(world);
}

}  // namespace detail

void WaitForSeconds::await_suspend(std::coroutine_handle<> h) const {
  detail::Wait wait(detail::WaitKind::Seconds);
  // The deadline is fixed when the wait begins: 2 seconds awaited at time 10 gives 12.
  wait.until = Time::time() + seconds_;
  detail::Park(std::move(wait), h);
}

RoutineId Behaviour::StartRoutine(Routine routine) {
  detail::World& world = detail::RequireWorld("StartRoutine");
  if (!routine.valid()) return 0;
  if (!gameObject() || !gameObject()->activeInHierarchy()) {
    Debug::LogError(fmt::format("StartRoutine: object \"{}\" is inactive; the routine was not started", name()));
    return 0;
  }
  auto owned = std::make_unique<detail::RoutineEntry>();
  detail::RoutineEntry& entry = *owned;
  entry.id = world.nextRoutineId++;
  entry.owner = this;
  entry.root = routine.Release();
  entry.leaf = entry.root;
  entry.parkedFrame = world.frameCount;
  world.routines.push_back(std::move(owned));
  // Must come before Resume, because a routine that finishes in its first run takes the count down
  // again.
  ++routines_;
  // Runs to its first wait now. The entry stays put: the list holds owning pointers.
  const RoutineId id = entry.id;
  detail::Resume(world, entry);
  return id;
}

void Behaviour::StopRoutine(RoutineId id) {
  auto* world = detail::CurrentWorld();
  if (!world || id == 0) return;
  for (std::size_t i = 0; i < world->routines.size(); ++i) {
    auto& entry = *world->routines[i];
    // The owner is compared too, so an id belonging to another behaviour has no effect.
    if (entry.id == id && entry.owner == this) detail::KillRoutine(*world, entry);
  }
}

void Behaviour::StopAllRoutines() {
  if (auto* world = detail::CurrentWorld()) detail::KillRoutinesOf(*world, *this);
}

}  // namespace Engine
