#pragma once
// SDKManager: the scripts' front for the channel SDK (initialise, log in, report the role,
// log out, learn the channel). Results come back through SDKEventHandle, the listener that
// CreateSDKListenerInstance puts on this manager's host object; the requests that store
// callbacks need it. Keeps no login state of its own. Main thread only.
#include <functional>
#include <string>

#include "bridge/SDKEventHandle.h"
#include "core/Singleton.h"
#include "engine/Ref.h"

namespace Vorn {

class SDKManager : public Singleton<SDKManager> {
 public:
  using Action = std::function<void()>;
  using TextAction = std::function<void(const std::string&)>;

  // The package number start-up stores; the manager itself does not use it.
  int PackageId = 0;

  // Finds or adds the listener on this object, keeps it and registers it with the SDK.
  void CreateSDKListenerInstance();
  SDKEventHandle* listener() const { return sdkEventListener.Get(); }

  std::string getChannelCode();
  int getChannelId();
  std::string getConfigValue(const std::string& key);

  // These four throw std::logic_error before CreateSDKListenerInstance.
  void sdkInit(Action successsCall, TextAction failedCall);
  // successsCall gets the account as {"uid":...,"userName":...,"token":...}.
  void sdkLogin(TextAction successsCall, TextAction failedCall);
  void sdkLogout(Action successsCall);
  // From now on an account switch in the channel's own interface reaches the game as a
  // logout: both go to successsCall.
  void setLogoutCallback(Action successsCall);

  // Role reports; `json` must be a JSON object (nlohmann::json::exception otherwise, and
  // then nothing reaches the SDK or the log).
  void createRole(const std::string& json);
  void enterGame(const std::string& json);
  void updateRole(const std::string& json);

  // Takes a completion callback and does nothing with it: the exit flow runs through the
  // Escape key and the channel's exit dialog.
  void sdkExit(const Action& successsCall);

 private:
  SDKEventHandle& RequireListener(const char* operation) const;

  Engine::Ref<SDKEventHandle> sdkEventListener;
};

}  // namespace Vorn
