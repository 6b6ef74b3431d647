/*
 * Passes the scripts' requests to the current channel SDK and arranges for the answers to come
 * back. A request with an answer first stores its callbacks in the listener and then calls the
 * SDK, so CreateSDKListenerInstance must have run. Role reports and channel queries go straight to
 * the SDK. Login results are turned into JSON text on the way back.
 */
#include "bridge/SDKManager.h"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/RoleInfoJson.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"

namespace Vorn {
namespace {

using Channel::CurrentSdk;
using Channel::UserInfo;

nlohmann::ordered_json TextOrNull(const std::optional<std::string>& text) {
  // An absent text becomes JSON null rather than "", so a script can tell the two apart: uid 7
  // alone gives {"uid":"7","userName":null,"token":null}.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void SDKManager::CreateSDKListenerInstance() {
  SDKEventHandle* listener = GetComponent<SDKEventHandle>();
  if (!listener) listener = gameObject()->AddComponent<SDKEventHandle>();
  sdkEventListener = listener;
  listener->InitListener();
}

SDKEventHandle& SDKManager::RequireListener(const char* operation) const {
  SDKEventHandle* listener = sdkEventListener.Get();
  if (!listener) {
    throw std::logic_error(std::string("SDKManager.") + operation +
                           ": there is no SDK listener; CreateSDKListenerInstance has not run");
  }
  return *listener;
}

std::string SDKManager::getChannelCode() { return CurrentSdk().getParentChannelType(); }

int SDKManager::getChannelId() { return CurrentSdk().getChannelType(); }

std::string SDKManager::getConfigValue(const std::string& key) { return CurrentSdk().getConfigValue(key); }

void SDKManager::sdkInit(Action successsCall, TextAction failedCall) {
  // The slots are filled before init, so a result reported during that call already finds its
  // callback.
  RequireListener("sdkInit").SetInitCallback(std::move(successsCall), std::move(failedCall));
  CurrentSdk().init();
  Engine::Debug::Log("[SDK]--sdkInit");
}

void SDKManager::sdkLogin(TextAction successsCall, TextAction failedCall) {
  SDKEventHandle& listener = RequireListener("sdkLogin");
  auto onSuccess = [call = std::move(successsCall)](const UserInfo& user) {
    // The slot holds this wrapper even when successsCall is empty, so the emptiness test has to be
    // made here.
    if (!call) return;
    nlohmann::ordered_json record;
    record["uid"] = TextOrNull(user.uid);
    record["userName"] = TextOrNull(user.userName);
    record["token"] = TextOrNull(user.token);
    call(record.dump());
  };
  auto onFailure = [call = std::move(failedCall)](const std::string& message) {
    if (call) call(message);
  };
  listener.SetLoginCallback(std::move(onSuccess), std::move(onFailure));
  CurrentSdk().login();
  Engine::Debug::Log("[SDK]--sdkLogin");
}

void SDKManager::sdkLogout(Action successsCall) {
  // This is the same slot setLogoutCallback fills: the later of the two calls decides who hears of
  // a logout. The account switch slot keeps what it had.
  RequireListener("sdkLogout").SetLogoutCallback(std::move(successsCall));
  CurrentSdk().logout();
  Engine::Debug::Log("[SDK]--sdkLogout");
}

void SDKManager::setLogoutCallback(Action successsCall) {
  SDKEventHandle& listener = RequireListener("setLogoutCallback");
  Engine::Debug::Log("[SDK]--setLogoutCallback");
  // Copied here and moved only in the next statement; the other order would store a moved-from
  // function in the logout slot.
  listener.SetLogoutCallback(successsCall);
  listener.SetSwitchAccountCallback([call = std::move(successsCall)](const UserInfo&) {
    if (call) call();
  });
}

void SDKManager::createRole(const std::string& json) {
  // The operation name goes into the error text: [1] gives "createRole: expected a JSON object,
  // got array".
  CurrentSdk().createRole(Channel::RoleInfoFromJson(json, "createRole"));
  Engine::Debug::Log("[SDK]--createRole  " + json);
}

void SDKManager::enterGame(const std::string& json) {
  CurrentSdk().enterGame(Channel::RoleInfoFromJson(json, "enterGame"));
  Engine::Debug::Log("[SDK]--enterGame" + json);
}

void SDKManager::updateRole(const std::string& json) {
  CurrentSdk().updateRole(Channel::RoleInfoFromJson(json, "updateRole"));
  Engine::Debug::Log("[SDK]--updateRole" + json);
}

void SDKManager::sdkExit(const Action& /*successsCall*/) {}

}  // namespace Vorn
