#pragma once
// The development channel SDK: the channel SDK of desktop builds. Its outcomes come from
// the app's definitions, read at each request, so a test or the demo chooses success or
// failure in a Definition file:
//   sDevSdkInitError    non-empty: init fails with this text (else it succeeds)
//   sDevSdkLoginError   non-empty: login fails with this text (else it succeeds)
//   sDevSdkUid, sDevSdkUserName, sDevSdkToken   the account a login gives
//                       (default "10001", "developer", "dev-token")
//   sDevSdkChannelCode  getParentChannelType (default "dev")
//   iDevSdkChannelId    getChannelType (default 0)
//   bDevSdkExitDialog   whether the channel has its own exit dialog (default false)
//   bDevSdkExitDeclined the player declines that dialog (default false: confirms)
//   sDevSdkConfig.<key> getConfigValue(key) (default "")
// Every answer is an engine message to the listener's object, delivered next frame.
// Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "bridge/ChannelSdk.h"
#include "engine/Ref.h"

namespace Vorn::Channel {

class DevChannelSdk final : public Sdk {
 public:
  void setListener(Listener* listener) override;

  void init() override;
  void login() override;
  void logout() override;

  void createRole(const RoleInfo& role) override { roleReports_.push_back({"createRole", role}); }
  void enterGame(const RoleInfo& role) override { roleReports_.push_back({"enterGame", role}); }
  void updateRole(const RoleInfo& role) override { roleReports_.push_back({"updateRole", role}); }

  std::string getParentChannelType() override;
  int getChannelType() override;
  std::string getConfigValue(std::string_view key) override;

  bool hasExitDialog() override;
  void showExitDialog() override;
  // Asks the player to stop after this frame.
  void exitGame() override;

  // The player switched account in the channel's own interface.
  void SwitchAccountInChannel(const UserInfo& user);

  struct RoleReport {
    std::string kind;  // "createRole", "enterGame" or "updateRole"
    RoleInfo role;
  };
  const std::vector<RoleReport>& roleReports() const { return roleReports_; }
  int exitDialogsShown() const { return exitDialogsShown_; }
  int exitGameCalls() const { return exitGameCalls_; }

 private:
  void Post(std::string_view callback, std::string payload = {});

  Engine::Ref<Listener> listener_;
  std::vector<RoleReport> roleReports_;
  int exitDialogsShown_ = 0;
  int exitGameCalls_ = 0;
};

}  // namespace Vorn::Channel
