/*
 * Turns two sources of trouble, the engine log and the start-up check, into one stderr report and
 * a stop request, or a note that the player waits when keepRunning_ is set. The constructor hooks
 * up both sources. firstError_ is kept after the run so the caller can choose its exit status.
 */
#include "ErrorWatch.h"

#include <cstdio>
#include <utility>

namespace VornPlayer {

ErrorWatch::ErrorWatch(Engine::Player& player, bool strict, std::string entryComponent)
    : strict_(strict),
      startup_(player, std::move(entryComponent), [this](const std::string& reason) { OnStartupFailure(reason); }) {
  listener_ = Engine::Debug::AddLogListener(
      [this](const std::string& condition, const std::string&, Engine::LogType type) { OnLog(condition, type); });
}

// The listener captured `this`, so it is removed before the members it writes to are destroyed.
ErrorWatch::~ErrorWatch() { Engine::Debug::RemoveLogListener(listener_); }

void ErrorWatch::OnLog(const std::string& condition, Engine::LogType type) {
  // firstError_ is also the latch: once it is set, later errors return here.
  if (!strict_ || firstError_ || !IsErrorMessage(condition, type)) return;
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
