#include "bridge/GameHelperBridge.h"

#include <stdexcept>

#include "bridge/DesktopAndroidSide.h"
#include "engine/Resources.h"

namespace Vorn::Exclude {
namespace {

std::unique_ptr<AndroidSide>& Backend() {
  static std::unique_ptr<AndroidSide> side;
  return side;
}

}  // namespace

std::string GameHelperBridge::_androidJavaBridge;

void GameHelperBridge::UseAndroidSide(std::unique_ptr<AndroidSide> side) { Backend() = std::move(side); }

AndroidSide& GameHelperBridge::androidSide() {
  auto& side = Backend();
  if (!side) side = MakeDesktopAndroidSide();
  return *side;
}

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
  const std::string& className = androidJavaBridge();
  androidSide().CallVoid(className, methodName, args);
}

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

std::optional<std::string> GameHelperBridge::NSReadAssetFile(const std::string& json) const {
  return AndroidCall<std::string>("NSReadAssetFile", {json});
}

std::optional<std::vector<std::uint8_t>> GameHelperBridge::NSReadAssetFileByByte(const std::string& json) const {
  return AndroidCall<std::vector<std::uint8_t>>("NSReadAssetFileByByte", {json});
}

}  // namespace Vorn::Exclude
