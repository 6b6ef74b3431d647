/*
 * Numbers objects, tracks through a shared record whether each is still alive, and either destroys
 * an object at once or queues it for the frame loop; a null target in that record marks an object
 * as already gone.
 */
#include "engine/Object.h"

#include <atomic>

#include "World.h"
#include "engine/Debug.h"

namespace Engine {

namespace {
std::atomic<int> nextInstanceId{1};
}

Object::Object()
    : liveness_(detail::LiveHandle::Make(this)), instanceId_(nextInstanceId.fetch_add(1, std::memory_order_relaxed)) {}

Object::~Object() {
  // Normally cleared by the destroy path already; this covers objects that never entered a
  // scene.
  liveness_->target = nullptr;
}

void Destroy(Object* target, double delaySeconds) {
  if (!target || !target->liveness()->target) return;
  auto* world = detail::CurrentWorld();
  if (!world) {
    Debug::LogError("Destroy: no Player is running");
    return;
  }
  // This is a reference into the object, so setting it makes the first request win: after
  // Destroy(x, 5), a later Destroy(x, 0) returns here.
  bool& requested = detail_access::destroyRequested(*target);
  if (requested) return;
  requested = true;
  world->destroys.push_back({target, target->liveness(), world->frameTime + (delaySeconds > 0 ? delaySeconds : 0)});
}

void DestroyImmediate(Object* target) {
  if (!target || !target->liveness()->target) return;
  if (auto* object = dynamic_cast<GameObject*>(target)) {
    detail_access::DestroyObjectNow(*object);
  } else if (auto* component = dynamic_cast<Component*>(target)) {
    detail_access::DestroyComponentNow(*component);
  }
}

}  // namespace Engine
