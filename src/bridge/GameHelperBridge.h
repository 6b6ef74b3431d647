#pragma once
// Calls into the Android side by method name. The class is named by the text resource
// "Android" (read once it is non-empty, then kept); each call behaves as a call on a
// fresh instance of it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/AndroidSide.h"

namespace Vorn::Exclude {

class GameHelperBridge {
 public:
  // Sets the Android-side backend. Without it the first call makes the start-up's choice
  // (ChooseAndroidSide in AndroidSides.h).
  static void UseAndroidSide(std::unique_ptr<AndroidSide> side);
  static AndroidSide& androidSide();
  // Drops the cached class name (tests that switch app folders).
  static void ForgetClassName() { _androidJavaBridge.clear(); }

  // Calls a method with no result. Throws std::runtime_error when the resource "Android"
  // is missing or the Android side fails.
  static void AndroidCall(std::string_view methodName, const std::vector<std::string>& args);
  // Calls a method whose result is T: std::string or std::vector<std::uint8_t>; nullopt
  // stands for a null result.
  template <class T>
  static std::optional<T> AndroidCall(std::string_view methodName, const std::vector<std::string>& args);

  // The wrappers: each passes `json` as the only argument of the Java method of its own
  // name. The package readers take a path relative to the read-only data directory. The
  // bool ones report true whenever the call returns; an error of the call propagates.
  void NSInit(const std::string& json) const;
  std::optional<std::string> NSMessage(const std::string& json) const;
  std::optional<std::string> NSReadAssetFile(const std::string& json) const;
  std::optional<std::vector<std::uint8_t>> NSReadAssetFileByByte(const std::string& json) const;
  std::optional<std::string> NSRequestSdkLogin(const std::string& json) const;
  bool NSLogin(const std::string& json) const;
  std::optional<std::string> NSRequestSdkSwitchAccount(const std::string& json) const;
  bool NSSwitchAccount(const std::string& json) const;
  std::optional<std::string> NSRequestSdkLogout(const std::string& json) const;
  bool NSLogout(const std::string& json) const;
  std::optional<std::string> NSRequestSdkExit(const std::string& json) const;
  bool NSExit(const std::string& json) const;
  void NSExcFunction(const std::string& json) const;

 private:
  static const std::string& androidJavaBridge();
  static std::string _androidJavaBridge;
};

template <>
std::optional<std::string> GameHelperBridge::AndroidCall<std::string>(std::string_view methodName,
                                                                       const std::vector<std::string>& args);
template <>
std::optional<std::vector<std::uint8_t>> GameHelperBridge::AndroidCall<std::vector<std::uint8_t>>(
    std::string_view methodName, const std::vector<std::string>& args);

}  // namespace Vorn::Exclude
