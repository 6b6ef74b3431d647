#pragma once
// Whether a game's start-up reached its `main` module. Every way of running a game watches
// its start-up with one of these: vorn-player ends with the reason, libvorn throws it from
// VornHost.frame.
//
// From its construction it keeps the last error line of the engine log (the step that
// failed says why) and checks once per frame until the start-up launched or failed. A
// scene with an entry component must activate a GameHelper, GameHelper must run the launch
// script, Data/Resources/Android.txt must name the Android-side bridge class, and
// package.loaded.main must then be set. A scene without an entry component and without a
// GameHelper has no start-up to watch: the check ends, neither launched nor failed.
// Main thread only; the Player must outlive it.
#include <functional>
#include <optional>
#include <string>

#include "engine/Debug.h"
#include "engine/Player.h"

namespace Vorn::Host {

// One line out of a message: runs of line breaks and the indents after them become "; ".
std::string OneLine(const std::string& text);

// True for errors, assertions, exceptions, and lines that begin with "[ERROR]:" whatever
// their type.
bool IsErrorMessage(const std::string& condition, Engine::LogType type);

// The type of the first scene's entry component ("Exclude.Game" or "Exclude.Main") in
// Data/scene.json of the configured app folder or package file; "" when it has none or
// the scene cannot be read.
std::string FirstSceneEntryComponent();

// Why the first scene launches no game when it has no entry component, as one line: a
// component skipped for a type that is not registered but close to an entry component's
// ("Exclude.Gmae") is named with the fix, otherwise the scene is said to have none.
std::string NoEntryComponentReason();

// Why the Android-side bridge class cannot be read from the text resource "Android"
// (Data/Resources/Android.txt), or nothing when it is there.
std::optional<std::string> AndroidResourceProblem();

class StartupCheck {
 public:
  // `entryComponent`: the type of the first scene's entry component, "" for none.
  // `onFailure` runs once, in the frame that finds the failure, with the reason.
  StartupCheck(Engine::Player& player, std::string entryComponent,
               std::function<void(const std::string& reason)> onFailure = {});
  ~StartupCheck();
  StartupCheck(const StartupCheck&) = delete;
  StartupCheck& operator=(const StartupCheck&) = delete;

  // Why the start-up did not reach `main` (one line), once that is known.
  const std::optional<std::string>& failure() const { return failure_; }
  bool launched() const { return launched_; }
  // Ends the check with `reason` as the failure, for a problem found before the scene runs.
  void Fail(std::string reason);

 private:
  void OnLog(const std::string& condition, Engine::LogType type);
  void Check();
  void StopChecking();

  Engine::Player& player_;
  std::string entryComponent_;
  std::function<void(const std::string&)> onFailure_;
  Engine::Debug::ListenerId listener_ = 0;
  Engine::HookId hook_ = 0;
  int framesWithoutHelper_ = 0;
  int framesBeforeLaunchUnit_ = 0;
  bool launched_ = false;
  std::optional<std::string> lastError_;
  std::optional<std::string> failure_;
};

}  // namespace Vorn::Host
