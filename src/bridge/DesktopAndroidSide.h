#pragma once
// The desktop stand-in for the Android-side bridge class. It plays whatever class the
// resource "Android" names, answers the package readers from the read-only data directory
// (Engine::Application::streamingAssetsPath(), the assets/ members of a package) and simulates the account SDK: each start
// call replies, like a device, with an engine message to "GameHelper" (delivered next
// frame), each JSON text compact:
//   NSInit            receiveSdkAnyMessageCall {"event":"init","code":0}
//   NSLogin           receiveSdkLoginCall {"code":0,"uid":"10001","userName":"developer1",
//                     "token":"dev-token-1"}, or {"code":1,"msg":<text>} when the
//                     definition sDesktopLoginError is non-empty
//   NSSwitchAccount   receiveSdkSwitchAccountCall with the next account ("10002"...)
//   NSLogout          receiveSdkLogoutCall {"code":0}, or {"code":1,"msg":"not logged in"}
//   NSExit            receiveSdkExitCall {"code":0}
//   NSExcFunction     nothing: there is nothing to run on a desktop
// The request calls (NSRequestSdkLogin, ...SwitchAccount, ...Logout, ...Exit) return the
// account state {"code":0,"loggedIn":true,"uid":...,"userName":...,"token":...} or
// {"code":0,"loggedIn":false}; NSMessage returns {"code":0}.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/AndroidSide.h"

namespace Vorn::Exclude {

class DesktopAndroidSide : public AndroidSide {
 public:
  void CallVoid(std::string_view className, std::string_view method, const std::vector<std::string>& args) override;
  std::optional<std::string> CallString(std::string_view className, std::string_view method,
                                        const std::vector<std::string>& args) override;
  std::optional<std::vector<std::uint8_t>> CallBytes(std::string_view className, std::string_view method,
                                                     const std::vector<std::string>& args) override;

  // The file for a package-relative path, or nullopt when the path is empty, absolute,
  // holds a ".." component or a NUL: such a path could leave the read-only data directory.
  static std::optional<std::filesystem::path> PackageFile(std::string_view relativePath);

 private:
  std::string AccountState() const;
  std::string Account() const;

  int account_ = 1;  // the account the next login gives
  bool loggedIn_ = false;
};

std::unique_ptr<AndroidSide> MakeDesktopAndroidSide();

}  // namespace Vorn::Exclude
