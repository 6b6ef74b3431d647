#pragma once
// The channel SDK as the host sees it: an outside package with a fixed programming
// interface (initialise, log in, log out, role reports, channel queries, the channel's own
// exit dialog, ending the game) and a listener base class whose virtual callbacks carry the
// results. One SDK is chosen at start-up (UseChannelSdk); without a choice the first use
// takes the development SDK. Main thread only.
//
// The SDK answers each request with exactly one callback, on the main thread: it sends an
// engine message to the listener's scene object, and the listener base turns the message
// back into the virtual callback.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Behaviour.h"

namespace Vorn::Channel {

// The account record of a login or an account switch; a member may be null.
struct UserInfo {
  std::optional<std::string> uid;
  std::optional<std::string> userName;
  std::optional<std::string> token;
};

// The failure record.
struct ErrorMessage {
  std::string errMsg;
};

// The role record of the three role reports.
struct RoleInfo {
  std::string serverName;
  std::string serverID;
  std::string gameRoleName;
  std::string gameRoleID;
  std::string gameRoleBalance;
  std::string vipLevel;
  std::string gameRoleLevel;
  std::string partyName;
  std::string roleCreateTime;
  std::string profession;
  std::string gameRoleGender;
  std::string gameRolePower;
  std::string partyId;
  std::string professionId;
  std::string partyRoleId;
  std::string partyRoleName;
  std::string friendlist;

  bool operator==(const RoleInfo&) const = default;
};

// The listener base. Derived listeners override the callbacks they care about; the rest
// do nothing.
class Listener : public Engine::Behaviour {
 public:
  ~Listener() override = default;

  virtual void onInitSuccess() {}
  virtual void onInitFailed(const ErrorMessage&) {}
  virtual void onLoginSuccess(const UserInfo&) {}
  virtual void onLoginFailed(const ErrorMessage&) {}
  virtual void onSwitchAccountSuccess(const UserInfo&) {}
  virtual void onLogoutSuccess() {}
  virtual void onExitSuccess() {}
  virtual void onOperationSuccess(const std::string& /*operation*/) {}
  virtual void onOperationFailed(const ErrorMessage&) {}
  virtual void onPrivacyAgree() {}
  virtual void onPrivacyRefuse() {}
  virtual void onCallbackSuccess(const std::string& /*payload*/) {}
  virtual void onCallbackFailed(const ErrorMessage&) {}

  // How an SDK delivers a callback: an engine message to the listener's object with one
  // of the callback names above as the method and the record as compact JSON.
  static void Post(const Listener& listener, std::string_view callback, std::string payload = {});

 protected:
  // Registers the message handlers that turn the SDK's messages into the callbacks.
  Listener();
};

class Sdk {
 public:
  virtual ~Sdk() = default;

  // The receiver of every callback from now on; nullptr detaches it.
  virtual void setListener(Listener* listener) = 0;

  virtual void init() = 0;
  virtual void login() = 0;
  virtual void logout() = 0;

  virtual void createRole(const RoleInfo& role) = 0;
  virtual void enterGame(const RoleInfo& role) = 0;
  virtual void updateRole(const RoleInfo& role) = 0;

  virtual std::string getParentChannelType() = 0;
  virtual int getChannelType() = 0;
  virtual std::string getConfigValue(std::string_view key) = 0;

  virtual bool hasExitDialog() = 0;
  // Shows the channel's exit dialog; a confirmation reports onExitSuccess.
  virtual void showExitDialog() = 0;
  virtual void exitGame() = 0;
};

// The SDK of this build. The first call without UseChannelSdk takes the development SDK.
Sdk& CurrentSdk();
void UseChannelSdk(std::unique_ptr<Sdk> sdk);

}  // namespace Vorn::Channel
