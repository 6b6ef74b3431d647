#pragma once
// The Android side of the app as the host reaches it: instance methods called by name on
// a class named by the text resource "Android", each call on a fresh instance. One backend
// is chosen at start-up (GameHelperBridge::UseAndroidSide): the desktop stand-in here, JNI
// on a device. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Exclude {

class AndroidSide {
 public:
  virtual ~AndroidSide() = default;

  // Every bridge method takes strings. A missing class or method, or an exception on the
  // Android side, is thrown as std::runtime_error naming the class and the method.
  virtual void CallVoid(std::string_view className, std::string_view method, const std::vector<std::string>& args) = 0;
  // nullopt stands for a null result.
  virtual std::optional<std::string> CallString(std::string_view className, std::string_view method,
                                                const std::vector<std::string>& args) = 0;
  virtual std::optional<std::vector<std::uint8_t>> CallBytes(std::string_view className, std::string_view method,
                                                             const std::vector<std::string>& args) = 0;
};

}  // namespace Vorn::Exclude
