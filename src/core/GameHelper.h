#pragma once
// GameHelper: takes the app from the active GameHelper object to the running scripts.
//
// When created: survives scene changes, names its object "GameHelper", creates its bridge,
// fixes 60 frames per second, switches multi-touch off, prepares file logging and starts
// the frame-rate component. When started: starts file logging, runs the launch script in
// the launch unit "GameHelper", installs the bridge functions, publishes the package
// number and calls the script's Launch. An error on the way propagates out of Start (the
// engine logs it) and the remaining steps do not run.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/GameHelperBridge.h"
#include "engine/Behaviour.h"

namespace Vorn::Exclude {

// What the Android side reaches on GameHelper; the bridge half implements the routing.
class HostNativeInterface {
 public:
  virtual ~HostNativeInterface() = default;
  virtual void nativeInit() = 0;
};

class GameHelper final : public Engine::Behaviour, public HostNativeInterface {
 public:
  // The launch script: prints the banner for `platform` and defines Launch, which
  // requires 'main'. Nine lines joined by CR LF.
  static std::string LaunchScript(std::string_view platform);

  // 0 until nativeInit, then the build's package number.
  int packageId() const { return packageId_; }
  GameHelperBridge* bridge() const { return bridge_.get(); }

  // Publishes the package number to the scripts and the channel SDK.
  void nativeInit() override;
  // Runs `successCall` at once. The start-up passes no failure callback; this build never
  // reports a failure after a success.
  void sdkInit(const std::function<void()>& successCall, const std::function<void(const std::string&)>& failCall);

 protected:
  void Awake() override;
  void Start() override;

 private:
  void Launch();

  int packageId_ = 0;
  std::unique_ptr<GameHelperBridge> bridge_;
};

}  // namespace Vorn::Exclude
