#pragma once
// Base of everything that lives in a scene (game objects and their components).
// Main thread only.

#include <memory>

namespace Engine {

class Object;

namespace detail {
// Shared between an object and every Ref to it. The object clears `target` when it is
// destroyed, so a Ref reads null instead of dangling. Touched on the main thread only.
struct Liveness {
  Object* target = nullptr;
};
}  // namespace detail

class Object {
 public:
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Unique for the life of the process; never reused.
  int instanceId() const { return instanceId_; }

  // True from the moment Destroy was asked for (with or without delay) until the object
  // is gone; the object still works meanwhile.
  bool destroyRequested() const { return destroyRequested_; }

  // The liveness record that Ref<T> shares. Not for general use.
  const std::shared_ptr<detail::Liveness>& liveness() const { return liveness_; }

 protected:
  Object();

 private:
  friend class GameObject;
  friend struct detail_access;
  std::shared_ptr<detail::Liveness> liveness_;
  int instanceId_;
  bool destroyRequested_ = false;
};

// Destroys a game object (with its children and components) or one component at the end
// of the frame in which `delaySeconds` of engine time have passed. OnDisable/OnDestroy run
// then; afterwards every Ref to it reads null. A second request is ignored.
void Destroy(Object* target, double delaySeconds = 0);

// Destroys at once. Not for an object whose own callback is running right now.
void DestroyImmediate(Object* target);

}  // namespace Engine
