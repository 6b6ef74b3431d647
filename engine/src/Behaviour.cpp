/*
 * Keeps a behaviour's enabled flag and per-frame call mask in step with the world: a change to
 * either resyncs its per-frame registration, and a change of the flag also runs lifecycle steps
 * while the object is active in the hierarchy.
 */
#include "engine/Behaviour.h"

#include "World.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"

namespace Engine {

// Normally the lifecycle took it out of the passes already (destroying forgets it).
Behaviour::~Behaviour() {
  if (listed_ == 0) return;
  if (auto* world = detail::CurrentWorld()) detail_access::LeavePerFrame(*world, *this);
}

void Behaviour::SetPerFrameCalls(unsigned calls) {
  perFrameCalls_ = static_cast<unsigned char>(calls & kAllPerFrameCalls);
  detail_access::SyncPerFrame(*this);
}

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && gameObject() && gameObject()->activeInHierarchy();
}

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  detail_access::SyncPerFrame(*this);
  auto* world = detail::CurrentWorld();
  // With the lifecycle suspended, the flag and the registration still change, but no awake, enable
  // or disable step runs.
  if (!gameObject() || !gameObject()->activeInHierarchy() || !world || world->lifecycleSuspended > 0) return;
  if (enabled) {
    detail_access::AwakeAndEnable(*this);
  } else {
    detail_access::Disable(*this);
  }
}

}  // namespace Engine
