#include "ErrorWatch.h"

#include <cstdio>
#include <utility>

#include "core/StartupChain.h"

namespace VornPlayer {

ErrorWatch::ErrorWatch(Engine::Player& player, bool strict, std::string entryComponent)
    : strict_(strict),
      startup_(player, std::move(entryComponent), [this](const std::string& reason) { OnStartupFailure(reason); }) {
  listener_ = Engine::Debug::AddLogListener(
      [this](const std::string& condition, const std::string&, Engine::LogType type) { OnLog(condition, type); });
}

// The listener captured `this`, so it is removed before the members it writes to are destroyed.
ErrorWatch::~ErrorWatch() { Engine::Debug::RemoveLogListener(listener_); }

namespace {

// A `require` that found no module or could not load the one it found.
bool IsModuleLoadFailure(const std::string& condition) {
  return condition.find("error loading module '") != std::string::npos ||
         (condition.find("module '") != std::string::npos && condition.find("' not found") != std::string::npos);
}

}  // namespace

void ErrorWatch::OnLog(const std::string& condition, Engine::LogType type) {
  if (!IsErrorMessage(condition, type)) return;
  // Taken by every error, so that a failure no error line followed is not pinned on a later one.
  const bool inStartupChain = Vorn::StartupChain::TakeFailure();
  if (!strict_) {
    // The game goes on, as an engine does, but it did not start as it was written to.
    if (inStartupChain && IsModuleLoadFailure(condition)) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "vorn-player: the game raised an error while starting: a module did not load in a callback of "
                   "its start-up (above); --strict ends the run on it\n");
    }
    return;
  }
  if (firstError_) return;
  firstError_ = OneLine(condition);
  std::fflush(stdout);
  std::fprintf(stderr, "vorn-player: --strict: the first error ends the run: %s\n", firstError_->c_str());
  if (keepRunning_) {
    std::fprintf(stderr, "vorn-player: --watch: waiting for a change to restart\n");
  } else {
    Engine::Player::RequestStop();
  }
}

void ErrorWatch::OnStartupFailure(const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "vorn-player: the game did not start: %s\n", reason.c_str());
  if (keepRunning_) {
    std::fprintf(stderr, "vorn-player: --watch: waiting for a change to restart\n");
  } else {
    Engine::Player::RequestStop();
  }
}

}  // namespace VornPlayer
