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

#include <cstddef>
#include <string>

#include "engine/Component.h"
#include "engine/Routine.h"

namespace Engine {

class Behaviour : public Component {
 public:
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

 protected:
  Behaviour() = default;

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
  bool enabled_ = true;
  bool awoken_ = false;
  bool enableDelivered_ = false;  // OnEnable ran and OnDisable has not yet
  bool started_ = false;
  bool startQueued_ = false;
  std::size_t slot_ = 0;  // index in the scene's behaviour list
  std::size_t routines_ = 0;  // live routines started on it
};

}  // namespace Engine
