#pragma once
// The inbound operations of the bridge: the Android side's SDK reports, each one string.
#include <string>

namespace Vorn::Exclude {

class SDKReceiveInterface {
 public:
  virtual ~SDKReceiveInterface() = default;
  virtual void receiveSdkLoginCall(const std::string& json) = 0;
  virtual void receiveSdkSwitchAccountCall(const std::string& json) = 0;
  virtual void receiveSdkLogoutCall(const std::string& json) = 0;
  virtual void receiveSdkExitCall(const std::string& json) = 0;
  virtual void receiveSdkAnyMessageCall(const std::string& json) = 0;
};

}  // namespace Vorn::Exclude
