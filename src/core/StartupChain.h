#pragma once
// The start-up's own call chain past `main`: the callbacks that the hot-update checks hand
// back to the game (the in/out check's and the network check's end callbacks, its stage
// reports, the force-update answer). A script error that leaves one of them is an error in
// the game's start-up, which the player points out; the error itself is logged by whoever
// catches it, after the callback's scope has been left. Main thread only.
#include <exception>

namespace Vorn {

class StartupChain {
 public:
  // Held around one call of such a callback; notes whether the call ended in an exception.
  class Scope {
   public:
    Scope() : exceptions_(std::uncaught_exceptions()) {}
    ~Scope() {
      if (std::uncaught_exceptions() > exceptions_) failed_ = true;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    int exceptions_;
  };

  // True once after a callback of the chain ended in an exception that was not yet taken.
  static bool TakeFailure() {
    const bool failed = failed_;
    failed_ = false;
    return failed;
  }
  // For a callback that catches its own exception and logs it (stage reports).
  static void NoteFailure() { failed_ = true; }

 private:
  static inline bool failed_ = false;
};

}  // namespace Vorn
