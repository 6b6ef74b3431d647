#pragma once
// Behaviour: a component with lifecycle hooks, driven by the Player (Player.h).
//
// Order for one behaviour: Awake (when its object is first active in the hierarchy) ->
// OnEnable -> Start (before its first Update, in the frame after it was enabled at the
// latest) -> per frame FixedUpdate (0..n times), Update, LateUpdate -> OnDisable (on
// disable, deactivation or destroy) -> OnDestroy (only when Awake ran). Start, Update,
// FixedUpdate and LateUpdate run only while it is enabled and its object is active in the
// hierarchy; FixedUpdate, Update and LateUpdate only after Start. OnApplicationPause runs
// on every awake behaviour when the app is paused or resumed.
//
// The loop visits a behaviour in the FixedUpdate, Update and LateUpdate passes only for the
// per-frame calls it has (PerFrameCall): by default those its class overrides, as
// AddComponent<T> sees them; SetPerFrameCalls changes that at any time. A behaviour with
// none of them costs the frame nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/Component.h"
#include "engine/Routine.h"

namespace Engine {

namespace detail {
template <class T>
void AdoptPerFrameCalls(T& behaviour);
// Counts the per-frame passes begun (see Behaviour::perFramePass). Main thread only.
inline std::uint64_t perFramePassesBegun = 0;
}

class Behaviour : public Component {
 public:
  // The per-frame calls, as bits of a mask.
  enum PerFrameCall : unsigned {
    kCallsFixedUpdate = 1u << 0,
    kCallsUpdate = 1u << 1,
    kCallsLateUpdate = 1u << 2,
  };
  static constexpr unsigned kAllPerFrameCalls = kCallsFixedUpdate | kCallsUpdate | kCallsLateUpdate;

  ~Behaviour() override;

  bool enabled() const { return enabled_; }
  // OnEnable/OnDisable follow when its object is active in the hierarchy. Disabling does
  // not stop routines (deactivating the object does).
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;

  // Runs `routine` up to its first wait and keeps it running on this behaviour. Refused
  // (returns 0, logs an error) when the object is not active in the hierarchy.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

  // The per-frame calls the loop makes on this behaviour (PerFrameCall bits).
  unsigned perFrameCalls() const { return perFrameCalls_ & kAllPerFrameCalls; }

  // A number for the per-frame pass running now: two calls that read the same number come
  // from one pass, with nothing but that pass's other calls between them (a pass begun
  // inside it, or any later one, reads another).
  static std::uint64_t perFramePass() { return detail::perFramePassesBegun; }

 protected:
  Behaviour() = default;

  // From now on the loop calls FixedUpdate, Update and LateUpdate only as `calls` (PerFrameCall
  // bits) says; set in the constructor, it replaces what AddComponent<T> would detect. A
  // change made during a pass applies in that pass when this behaviour's turn is still to
  // come.
  void SetPerFrameCalls(unsigned calls);

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}

 private:
  friend struct detail_access;
  template <class T>
  friend void detail::AdoptPerFrameCalls(T& behaviour);

  static constexpr unsigned char kCallsUndeclared = 0x80;

  // The per-frame calls class T overrides. Named from here, a hook T does not override is
  // Behaviour's own and accessible; one it overrides is T's and, unless public, not:
  // either way it counts as overridden.
  template <class T>
  static constexpr unsigned CallsOverriddenBy() {
    unsigned calls = 0;
    if constexpr (requires { &T::FixedUpdate; }) {
      if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Behaviour::*)()>) calls |= kCallsFixedUpdate;
    } else {
      calls |= kCallsFixedUpdate;
    }
    if constexpr (requires { &T::Update; }) {
      if constexpr (!std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>) calls |= kCallsUpdate;
    } else {
      calls |= kCallsUpdate;
    }
    if constexpr (requires { &T::LateUpdate; }) {
      if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Behaviour::*)()>) calls |= kCallsLateUpdate;
    } else {
      calls |= kCallsLateUpdate;
    }
    return calls;
  }

  // Small types, byte-sized ones first: they fill what the base leaves over, so a derived
  // class's own fields start close to the object's start.
  bool enabled_ = true;
  bool awoken_ = false;
  bool enableDelivered_ = false;  // OnEnable ran and OnDisable has not yet
  bool started_ = false;
  bool startQueued_ = false;
  unsigned char perFrameCalls_ = kCallsUndeclared;
  unsigned char listed_ = 0;    // the per-frame passes that visit it now (PerFrameCall bits)
  std::uint32_t slot_ = 0;      // index in the scene's behaviour list
  std::uint32_t routines_ = 0;  // live routines started on it
  std::uint64_t order_ = 0;     // attach order: the order of every pass
};

namespace detail {
// AddComponent<T> gives a behaviour that declared nothing the calls its class overrides.
template <class T>
void AdoptPerFrameCalls(T& behaviour) {
  Behaviour& b = behaviour;
  if (b.perFrameCalls_ == Behaviour::kCallsUndeclared) {
    b.perFrameCalls_ = static_cast<unsigned char>(Behaviour::CallsOverriddenBy<T>());
  }
}
}  // namespace detail

}  // namespace Engine
