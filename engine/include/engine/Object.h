#pragma once
// Base of everything that lives in a scene (game objects and their components).
// Main thread only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Engine {

class Object;

namespace detail {
// Shared between an object and every Ref to it. The object clears `target` when it is
// destroyed, so a Ref reads null instead of dangling. `target` is touched on the main thread
// only; the count of holders may change on any thread.
struct Liveness {
  explicit Liveness(Object* t) : target(t) {}
  Object* target;
  std::atomic<std::uint32_t> holders{1};
};

// A counted handle on a Liveness record: one pointer wide, the record alone on the heap.
class LiveHandle {
 public:
  LiveHandle() = default;
  LiveHandle(std::nullptr_t) {}  // NOLINT: implicit on purpose
  static LiveHandle Make(Object* target) {
    LiveHandle handle;
    handle.record_ = new Liveness(target);
    return handle;
  }
  LiveHandle(const LiveHandle& other) noexcept : record_(other.record_) {
    if (record_) record_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  LiveHandle(LiveHandle&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  LiveHandle& operator=(LiveHandle other) noexcept {
    std::swap(record_, other.record_);
    return *this;
  }
  ~LiveHandle() { reset(); }

  void reset() noexcept {
    if (record_ && record_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record_;
    record_ = nullptr;
  }
  Liveness* get() const { return record_; }
  Liveness* operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  Liveness* record_ = nullptr;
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
  const detail::LiveHandle& liveness() const { return liveness_; }

 protected:
  Object();

 private:
  friend class GameObject;
  friend struct detail_access;
  detail::LiveHandle liveness_;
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
