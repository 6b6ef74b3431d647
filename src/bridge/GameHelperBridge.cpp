/*
 * Turns calls by method name into calls on one Android-side backend, which is kept for the whole
 * process and chosen at first use unless a caller supplied one. Each wrapper hands its JSON to a
 * form of AndroidCall, which looks up the bridge class name, then the backend, and forwards both
 * with the arguments; the forms differ in the result they expect. The backend and the class name
 * are static, so all GameHelperBridge objects share them, and a process reset drops both.
 */
#include "bridge/GameHelperBridge.h"

#include <stdexcept>

#include "bridge/AndroidSides.h"
#include "core/ProcessState.h"
#include "engine/Resources.h"

namespace Vorn::Exclude {
namespace {

// A function-local static is built on first use, so even a caller running during static
// initialisation finds a valid, empty pointer.
std::unique_ptr<AndroidSide>& Backend() {
  static std::unique_ptr<AndroidSide> side;
  return side;
}

// Tests that build several apps in one process start each without a backend (its
// simulated account state included) and without the cached class name.
void RegisterResetOnce() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterProcessReset([] {
    Backend().reset();
    GameHelperBridge::ForgetClassName();
    // The next backend set or chosen after this reset has to register the hook anew.
    registered = false;
  });
}

}  // namespace

std::string GameHelperBridge::_androidJavaBridge;

void GameHelperBridge::UseAndroidSide(std::unique_ptr<AndroidSide> side) {
  // The previous side is destroyed here, so a reference obtained earlier from androidSide() must
  // not be kept across this call.
  Backend() = std::move(side);
  RegisterResetOnce();
}

AndroidSide& GameHelperBridge::androidSide() {
  auto& side = Backend();
  if (!side) {
    // If the choice throws, the stored pointer stays empty and the next call chooses again.
    side = ChooseAndroidSide();
    RegisterResetOnce();
  }
  return *side;
}

// Returns a reference to the cached text itself, so ForgetClassName empties what a caller still
// holds.
const std::string& GameHelperBridge::androidJavaBridge() {
  // An empty resource text is looked up again on the next call.
  if (_androidJavaBridge.empty()) {
    auto text = Engine::Resources::LoadText("Android");
    if (!text) {
      throw std::runtime_error(
          "AndroidCall: the text resource \"Android\" is missing; it names the Android-side bridge class");
    }
    _androidJavaBridge = std::move(*text);
  }
  return _androidJavaBridge;
}

void GameHelperBridge::AndroidCall(std::string_view methodName, const std::vector<std::string>& args) {
  // The class name comes first, so a missing resource throws before this call chooses a backend.
  const std::string& className = androidJavaBridge();
  androidSide().CallVoid(className, methodName, args);
}

// The explicit specialisations tie each result type to its backend call; another T has no
// definition and fails to link.
template <>
std::optional<std::string> GameHelperBridge::AndroidCall<std::string>(std::string_view methodName,
                                                                       const std::vector<std::string>& args) {
  const std::string& className = androidJavaBridge();
  return androidSide().CallString(className, methodName, args);
}

template <>
std::optional<std::vector<std::uint8_t>> GameHelperBridge::AndroidCall<std::vector<std::uint8_t>>(
    std::string_view methodName, const std::vector<std::string>& args) {
  const std::string& className = androidJavaBridge();
  return androidSide().CallBytes(className, methodName, args);
}

void GameHelperBridge::NSInit(const std::string& json) const { AndroidCall("NSInit", {json}); }

std::optional<std::string> GameHelperBridge::NSMessage(const std::string& json) const {
  return AndroidCall<std::string>("NSMessage", {json});
}

std::optional<std::string> GameHelperBridge::NSReadAssetFile(const std::string& json) const {
  return AndroidCall<std::string>("NSReadAssetFile", {json});
}

std::optional<std::vector<std::uint8_t>> GameHelperBridge::NSReadAssetFileByByte(const std::string& json) const {
  return AndroidCall<std::vector<std::uint8_t>>("NSReadAssetFileByByte", {json});
}

std::optional<std::string> GameHelperBridge::NSRequestSdkLogin(const std::string& json) const {
  return AndroidCall<std::string>("NSRequestSdkLogin", {json});
}

bool GameHelperBridge::NSLogin(const std::string& json) const {
  AndroidCall("NSLogin", {json});
  return true;
}

std::optional<std::string> GameHelperBridge::NSRequestSdkSwitchAccount(const std::string& json) const {
  return AndroidCall<std::string>("NSRequestSdkSwitchAccount", {json});
}

bool GameHelperBridge::NSSwitchAccount(const std::string& json) const {
  AndroidCall("NSSwitchAccount", {json});
  return true;
}

std::optional<std::string> GameHelperBridge::NSRequestSdkLogout(const std::string& json) const {
  return AndroidCall<std::string>("NSRequestSdkLogout", {json});
}

bool GameHelperBridge::NSLogout(const std::string& json) const {
  AndroidCall("NSLogout", {json});
  return true;
}

std::optional<std::string> GameHelperBridge::NSRequestSdkExit(const std::string& json) const {
  return AndroidCall<std::string>("NSRequestSdkExit", {json});
}

bool GameHelperBridge::NSExit(const std::string& json) const {
  AndroidCall("NSExit", {json});
  return true;
}

void GameHelperBridge::NSExcFunction(const std::string& json) const { AndroidCall("NSExcFunction", {json}); }

}  // namespace Vorn::Exclude
