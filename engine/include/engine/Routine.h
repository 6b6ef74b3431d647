#pragma once
// Routines: C++20 coroutines run by the frame loop on the main thread.
//
//   Engine::Routine Fetch(Engine::WebRequest& req) {
//     req.Send();
//     co_await Engine::WaitUntilDone(req);      // polled once per frame
//     co_await Engine::NextFrame{};             // resumes in the next frame, after Update
//     co_await Engine::EndOfFrame{};            // resumes after LateUpdate of this frame
//     co_await Engine::WaitForSeconds(0.5);     // engine time (Time::time)
//     co_await OtherRoutine();                  // runs a sub-routine to its end
//   }
//   behaviour->StartRoutine(Fetch(req));
//
// A routine runs up to its first wait inside StartRoutine. It stops for good (its frame is
// destroyed, its locals' destructors run) when its behaviour's object is deactivated or
// destroyed, or on StopRoutine. An exception that escapes a routine ends it and goes to the
// log as an Exception; one that escapes a sub-routine is rethrown at the co_await.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace Engine {

using RoutineId = std::uint64_t;

namespace detail {
enum class WaitKind { NextFrame, EndOfFrame, Seconds, Condition };

// What a suspended routine waits for. `ready(subject)` is polled once per frame.
struct Wait {
  explicit Wait(WaitKind k) : kind(k) {}
  WaitKind kind;
  double until = 0;  // engine time, for Seconds
  bool (*ready)(const void* subject) = nullptr;
  const void* subject = nullptr;
  std::function<bool()> predicate;  // for WaitUntil
};

// Records the wait of the routine that the scheduler is resuming right now; `leaf` is the
// innermost coroutine (a sub-routine, possibly) to resume when the wait is over.
void Park(Wait wait, std::coroutine_handle<> leaf);
}  // namespace detail

class Routine {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;  // the awaiting parent routine, if any
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct ToParent {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
          auto parent = h.promise().continuation;
          return parent ? parent : std::noop_coroutine();
        }
        void await_resume() noexcept {}
      };
      return ToParent{};
    }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Routine() { Reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  // Gives up ownership of the coroutine frame (the scheduler takes it).
  Handle Release() { return std::exchange(handle_, {}); }

  // co_await on a Routine runs it as a sub-routine of the awaiting one.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    handle_.promise().continuation = parent;
    return handle_;
  }
  void await_resume() const {
    if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
  }

 private:
  explicit Routine(Handle handle) : handle_(handle) {}
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Resumes in the next frame, in the routines step after Update.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const { detail::Park(detail::Wait(detail::WaitKind::NextFrame), h); }
  void await_resume() const noexcept {}
};

// Resumes at the end of the current frame, after LateUpdate (the next frame's end when
// awaited from the end-of-frame step itself).
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const { detail::Park(detail::Wait(detail::WaitKind::EndOfFrame), h); }
  void await_resume() const noexcept {}
};

// Resumes in the first frame whose engine time is at least `seconds` later.
class WaitForSeconds {
 public:
  explicit WaitForSeconds(double seconds) : seconds_(seconds) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}

 private:
  double seconds_;
};

// Waits (polled once per frame) for an operation with `bool isDone() const`: a web request,
// a bundle load. Does not wait at all when it is done already. The operation must outlive
// the wait.
template <class Op>
class WaitUntilDone {
 public:
  explicit WaitUntilDone(const Op& op) : op_(&op) {}
  explicit WaitUntilDone(const std::shared_ptr<Op>& op) : op_(op.get()) {}
  bool await_ready() const { return op_->isDone(); }
  void await_suspend(std::coroutine_handle<> h) const {
    detail::Wait wait(detail::WaitKind::Condition);
    wait.ready = [](const void* subject) { return static_cast<const Op*>(subject)->isDone(); };
    wait.subject = op_;
    detail::Park(std::move(wait), h);
  }
  void await_resume() const noexcept {}

 private:
  const Op* op_;
};

// Waits (polled once per frame) until `predicate()` is true.
class WaitUntil {
 public:
  explicit WaitUntil(std::function<bool()> predicate) : predicate_(std::move(predicate)) {}
  bool await_ready() const { return predicate_(); }
  void await_suspend(std::coroutine_handle<> h) {
    detail::Wait wait(detail::WaitKind::Condition);
    wait.predicate = std::move(predicate_);
    detail::Park(std::move(wait), h);
  }
  void await_resume() const noexcept {}

 private:
  std::function<bool()> predicate_;
};

}  // namespace Engine
