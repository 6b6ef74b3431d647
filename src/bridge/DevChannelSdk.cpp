/*
 * Plays a channel SDK whose answers come from app definitions, so success, failure and account
 * data can be set without code changes. Each request reads its definitions when called, builds a
 * JSON payload where one is needed and passes it to Post, which hands it to the current listener.
 * No login state is kept between calls.
 */
#include "bridge/DevChannelSdk.h"

#include <nlohmann/json.hpp>

#include "core/AppMgr.h"
#include "engine/Application.h"
#include "engine/Debug.h"

namespace Vorn::Channel {
namespace {

// An empty definition counts as missing, so it cannot override a fallback with empty text.
std::string Text(std::string_view key, std::string_view fallback = {}) {
  std::string value = AppMgr::Inst().GetAppStringDefinition(key).value_or(std::string());
  return value.empty() ? std::string(fallback) : value;
}

std::string UserPayload(const UserInfo& user) {
  nlohmann::ordered_json record;
  // Absent members are written as JSON null, which the listener side reads back as nullopt.
  record["uid"] = user.uid ? nlohmann::ordered_json(*user.uid) : nullptr;
  record["userName"] = user.userName ? nlohmann::ordered_json(*user.userName) : nullptr;
  record["token"] = user.token ? nlohmann::ordered_json(*user.token) : nullptr;
  return record.dump();
}

std::string ErrorPayload(const std::string& message) { return nlohmann::json{{"errMsg", message}}.dump(); }

}  // namespace

void DevChannelSdk::setListener(Listener* listener) { listener_ = listener; }

void DevChannelSdk::Post(std::string_view callback, std::string payload) {
  // Without a listener the callback is logged and dropped, not kept for one set later.
  if (const Listener* listener = listener_.Get()) {
    Listener::Post(*listener, callback, std::move(payload));
  } else {
    Engine::Debug::LogWarning("development channel SDK: no listener for \"" + std::string(callback) + "\"");
  }
}

void DevChannelSdk::init() {
  const std::string error = Text("sDevSdkInitError");
  if (error.empty()) {
    Post("onInitSuccess");
  } else {
    Post("onInitFailed", ErrorPayload(error));
  }
}

void DevChannelSdk::login() {
  const std::string error = Text("sDevSdkLoginError");
  if (!error.empty()) {
    Post("onLoginFailed", ErrorPayload(error));
    return;
  }
  Post("onLoginSuccess", UserPayload(UserInfo{Text("sDevSdkUid", "10001"), Text("sDevSdkUserName", "developer"),
                                              Text("sDevSdkToken", "dev-token")}));
}

void DevChannelSdk::logout() { Post("onLogoutSuccess"); }

std::string DevChannelSdk::getParentChannelType() { return Text("sDevSdkChannelCode", "dev"); }

int DevChannelSdk::getChannelType() { return AppMgr::Inst().GetAppIntDefinition("iDevSdkChannelId"); }

std::string DevChannelSdk::getConfigValue(std::string_view key) {
  // The key "a" reads the definition "sDevSdkConfig.a"; an undefined one gives an empty string.
  return Text("sDevSdkConfig." + std::string(key));
}

bool DevChannelSdk::hasExitDialog() { return AppMgr::Inst().GetAppBoolDefinition("bDevSdkExitDialog"); }

void DevChannelSdk::showExitDialog() {
  // Counted before the outcome is known, so declined dialogs count too. Declining sends no
  // callback.
  ++exitDialogsShown_;
  if (!AppMgr::Inst().GetAppBoolDefinition("bDevSdkExitDeclined")) Post("onExitSuccess");
}

void DevChannelSdk::exitGame() {
  ++exitGameCalls_;
  Engine::Application::Quit();
}

void DevChannelSdk::SwitchAccountInChannel(const UserInfo& user) { Post("onSwitchAccountSuccess", UserPayload(user)); }

}  // namespace Vorn::Channel
