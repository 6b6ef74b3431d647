#pragma once
// What the player watches in the engine log and in the start-up: whether the game reached
// its `main` module (the host's StartupCheck), (for --strict) the first error a script or
// the host logged, and (without it) a module that failed to load in a callback of the
// start-up's hot-update checks, which it points out. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Debug.h"
#include "engine/Player.h"
#include "host/StartupCheck.h"

namespace VornPlayer {

using Vorn::Host::AndroidResourceProblem;
using Vorn::Host::IsErrorMessage;
using Vorn::Host::OneLine;

class ErrorWatch {
 public:
  // Listens to the engine log from now on and checks the start-up once per frame until it
  // has launched or failed. `entryComponent` is the type of the first scene's entry
  // component ("" when it has none, as in a scene of tests): with one, a GameHelper that is
  // never activated is a failed start-up too.
  ErrorWatch(Engine::Player& player, bool strict, std::string entryComponent);
  ~ErrorWatch();
  ErrorWatch(const ErrorWatch&) = delete;
  ErrorWatch& operator=(const ErrorWatch&) = delete;

  // Set once the start-up could not reach `main` (the reason, one line), or once --strict
  // met its first error (the error, one line). The player stops in both cases unless
  // `keepRunning` was asked (--watch waits for a fix instead).
  const std::optional<std::string>& startupFailure() const { return startup_.failure(); }
  const std::optional<std::string>& firstError() const { return firstError_; }
  bool launched() const { return startup_.launched(); }
  void SetKeepRunning(bool keepRunning) { keepRunning_ = keepRunning; }
  // Ends the start-up watch with `reason`: prints "the game did not start: <reason>" and
  // stops the player (or, with keepRunning, says it waits for a change).
  void FailStartup(std::string reason) { startup_.Fail(std::move(reason)); }

 private:
  void OnLog(const std::string& condition, Engine::LogType type);
  void OnStartupFailure(const std::string& reason);

  bool strict_;
  bool keepRunning_ = false;
  Engine::Debug::ListenerId listener_ = 0;
  Vorn::Host::StartupCheck startup_;
  std::optional<std::string> firstError_;
};

}  // namespace VornPlayer
