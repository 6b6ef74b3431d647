#include "engine/Behaviour.h"

#include "World.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"

namespace Engine {

Behaviour::~Behaviour() = default;

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && gameObject() && gameObject()->activeInHierarchy();
}

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  auto* world = detail::CurrentWorld();
  if (!gameObject() || !gameObject()->activeInHierarchy() || !world || world->lifecycleSuspended > 0) return;
  if (enabled) {
    detail_access::AwakeAndEnable(*this);
  } else {
    detail_access::Disable(*this);
  }
}

}  // namespace Engine
