#pragma once
// Ref<T>: a weak handle to a scene object or component. Hold engine objects across frames
// through a Ref, never a raw pointer: once the target is destroyed, Get() is nullptr.
// Copying a Ref never allocates. Main thread only.

#include <cstddef>

#include "engine/Object.h"

namespace Engine {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : live_(target ? target->liveness() : nullptr) {}  // NOLINT: implicit on purpose
  template <class U>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}

  // The target, or nullptr once it has been destroyed (or was never set).
  T* Get() const {
    return live_ && live_->target ? static_cast<T*>(live_->target) : nullptr;
  }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }

  void Reset() { live_.reset(); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

 private:
  detail::LiveHandle live_;
};

}  // namespace Engine
