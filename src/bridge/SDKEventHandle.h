#pragma once
// SDKEventHandle: the host's listener of the channel SDK. It hands each SDK result to the
// callback the scripts left in the matching slot (a slot keeps its callback until it is
// replaced, so it fires for every later event of its kind) and, once per frame, watches
// the Escape key (the back key on a device) to open the channel's own exit dialog. It
// lives on SDKManager's host object. Main thread only.
#include <functional>
#include <string>

#include "bridge/ChannelSdk.h"

class SDKEventHandle : public Vorn::Channel::Listener {
 public:
  using Action = std::function<void()>;
  using TextAction = std::function<void(const std::string&)>;
  using UserAction = std::function<void(const Vorn::Channel::UserInfo&)>;

  // Registers this listener with the channel SDK as the receiver of all callbacks.
  void InitListener();

  void SetInitCallback(Action successCallback, TextAction failCallback);
  void SetLoginCallback(UserAction successCallback, TextAction failCallback);
  void SetSwitchAccountCallback(UserAction successCallback);
  void SetLogoutCallback(Action successCallback);
  void SetExitCallback(Action successCallback);

  void onInitSuccess() override;
  void onInitFailed(const Vorn::Channel::ErrorMessage& error) override;
  void onLoginSuccess(const Vorn::Channel::UserInfo& user) override;
  void onLoginFailed(const Vorn::Channel::ErrorMessage& error) override;
  void onSwitchAccountSuccess(const Vorn::Channel::UserInfo& user) override;
  void onLogoutSuccess() override;
  // Calls the exit slot, then asks the SDK to end the game.
  void onExitSuccess() override;

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  Action _onInitSuccessCallback;
  TextAction _onInitFailedCallback;
  UserAction _onLoginSuccessCallback;
  TextAction _onLoginFailedCallback;
  UserAction _onSwitchAccountCallback;
  Action _onLogoutSuccessCallback;
  Action _onExitSuccessCallback;
};
