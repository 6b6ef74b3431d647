/*
 * Turns engine messages with JSON payloads into typed listener callbacks, and keeps the one SDK in
 * use. Post addresses a message to the listener's scene object by name; a handler registered in
 * the Listener constructor then parses the record and calls the matching virtual. The SDK sits in
 * a function static, filled by an explicit choice or on first use, and a process reset empties it.
 */
#include "bridge/ChannelSdk.h"

#include <nlohmann/json.hpp>

#include "bridge/DevChannelSdk.h"
#include "core/ProcessState.h"
#include "engine/GameObject.h"
#include "engine/Messages.h"

namespace Vorn::Channel {
namespace {

using Json = nlohmann::json;

// A missing member and a JSON null both give nullopt, but a member that is not a string throws.
std::optional<std::string> OptionalText(const Json& record, const char* member) {
  const auto it = record.find(member);
  if (it == record.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

UserInfo ReadUserInfo(const std::string& payload) {
  const Json record = Json::parse(payload);
  return UserInfo{OptionalText(record, "uid"), OptionalText(record, "userName"), OptionalText(record, "token")};
}

ErrorMessage ReadError(const std::string& payload) {
  const Json record = Json::parse(payload);
  return ErrorMessage{OptionalText(record, "errMsg").value_or(std::string())};
}

std::unique_ptr<Sdk>& Chosen() {
  static std::unique_ptr<Sdk> sdk;
  return sdk;
}

void RegisterResetOnce() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Clearing the flag here lets the next chosen SDK register a reset again.
  RegisterProcessReset([] {
    Chosen().reset();
    registered = false;
  });
}

}  // namespace

Listener::Listener() {
  // The lambdas call the virtuals when a message arrives, after construction, so overrides in
  // derived listeners are reached.
  OnMessage("onInitSuccess", [this](const std::string&) { onInitSuccess(); });
  OnMessage("onInitFailed", [this](const std::string& p) { onInitFailed(ReadError(p)); });
  OnMessage("onLoginSuccess", [this](const std::string& p) { onLoginSuccess(ReadUserInfo(p)); });
  OnMessage("onLoginFailed", [this](const std::string& p) { onLoginFailed(ReadError(p)); });
  OnMessage("onSwitchAccountSuccess", [this](const std::string& p) { onSwitchAccountSuccess(ReadUserInfo(p)); });
  OnMessage("onLogoutSuccess", [this](const std::string&) { onLogoutSuccess(); });
  OnMessage("onExitSuccess", [this](const std::string&) { onExitSuccess(); });
  OnMessage("onOperationSuccess", [this](const std::string& p) { onOperationSuccess(p); });
  OnMessage("onOperationFailed", [this](const std::string& p) { onOperationFailed(ReadError(p)); });
  OnMessage("onPrivacyAgree", [this](const std::string&) { onPrivacyAgree(); });
  OnMessage("onPrivacyRefuse", [this](const std::string&) { onPrivacyRefuse(); });
  OnMessage("onCallbackSuccess", [this](const std::string& p) { onCallbackSuccess(p); });
  OnMessage("onCallbackFailed", [this](const std::string& p) { onCallbackFailed(ReadError(p)); });
}

void Listener::Post(const Listener& listener, std::string_view callback, std::string payload) {
  const Engine::GameObject* object = listener.gameObject();
  if (!object) return;
  Engine::SendMessage(object->name(), std::string(callback), std::move(payload));
}

Sdk& CurrentSdk() {
  auto& sdk = Chosen();
  if (!sdk) {
    sdk = std::make_unique<DevChannelSdk>();
    RegisterResetOnce();
  }
  return *sdk;
}

void UseChannelSdk(std::unique_ptr<Sdk> sdk) {
  // This destroys the previous SDK, so references obtained earlier from CurrentSdk must not be
  // used afterwards.
  Chosen() = std::move(sdk);
  RegisterResetOnce();
}

}  // namespace Vorn::Channel
