/*
 * Connects Lua scripts with the Android side in both directions. Outbound, a script calls a
 * function registered by bindWithSdk, which runs a handler here; where an agent exists for the
 * call it is tried first, then the GameHelperBridge wrapper. Inbound, an engine message or a
 * script's own call reaches a receiveSdk...Call method, which passes the text on to a Lua receiver
 * through the launch unit. bindWithSdk must run before outbound calls that need the bridge, since
 * it sets helper_, through which they find it.
 */
#include "bridge/GameHelperSdk.h"

#include <stdexcept>
#include <utility>

#include "bridge/GameHelperBridge.h"
#include "core/GameHelper.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/SystemInfo.h"
#include "lua/LuaMgr.h"
#include "lua/LuaUnit.h"
#include "media/LanguageManager.h"
#include "util/Utf.h"

namespace Vorn::Exclude {
namespace {

using Handle = Engine::Ref<GameHelperSdk>;

// A script can keep a function longer than the component lives; this turns such a late call into
// an error that names the function.
GameHelperSdk& Live(const Handle& handle, const std::string& name) {
  GameHelperSdk* sdk = handle.Get();
  if (!sdk) throw std::logic_error("GameHelper." + name + ": the GameHelper component has been destroyed");
  return *sdk;
}

// The Lua-facing function `name` calls `handler` on the bridge half while it lives.
template <class Result>
std::function<Result(const std::string&)> Bound(Handle handle, std::string name,
                                                Result (GameHelperSdk::*handler)(const std::string&)) {
  // The closure outlives this call, so it owns its handle and its name instead of referring to the
  // parameters.
  return [handle = std::move(handle), name = std::move(name), handler](const std::string& json) -> Result {
    return (Live(handle, name).*handler)(json);
  };
}

template <class Handler>
void Register(const Handle& handle, const char* name, Handler handler) {
  LuaMgr::Inst().SetDelegate(name, Bound(handle, name, handler));
}

int LanguageNumber() {
  // Without a language manager the code is empty, which gives 3 like any language other than "ch"
  // and "tc".
  const LanguageManager* language = LanguageManager::Inst();
  const std::string code = language ? language->GetLanguage() : std::string();
  if (code == "ch") return 1;
  if (code == "tc") return 2;
  return 3;
}

}  // namespace

// The message handlers are installed at construction and do not use helper_, so a report needs
// only the launch unit, not a finished bindWithSdk.
GameHelperSdk::GameHelperSdk() {
  // The Android side's reports, as engine messages to this object.
  OnMessage("receiveSdkLoginCall", [this](const std::string& json) { receiveSdkLoginCall(json); });
  OnMessage("receiveSdkSwitchAccountCall", [this](const std::string& json) { receiveSdkSwitchAccountCall(json); });
  OnMessage("receiveSdkLogoutCall", [this](const std::string& json) { receiveSdkLogoutCall(json); });
  OnMessage("receiveSdkExitCall", [this](const std::string& json) { receiveSdkExitCall(json); });
  OnMessage("receiveSdkAnyMessageCall", [this](const std::string& json) { receiveSdkAnyMessageCall(json); });
}

GameHelperSdk& GameHelperSdk::bindWithSdk(GameHelper& helper) {
  // Reusing a component already on the object keeps the agents set on it and avoids a second one
  // receiving the same messages.
  GameHelperSdk* sdk = helper.GetComponent<GameHelperSdk>();
  if (!sdk) sdk = helper.gameObject()->AddComponent<GameHelperSdk>();
  sdk->helper_ = &helper;
  const Handle self(sdk);
  using Self = GameHelperSdk;
  Register(self, "readAssetFile", &Self::readAssetFile);
  Register(self, "readAssetFileByByte", &Self::readAssetFileByByte);
  Register(self, "InitPlatfrom", &Self::sdkInitPlatfrom);
  Register(self, "sdkMessage", &Self::sdkMessage);
  Register(self, "requestSdkLogin", &Self::requestSdkLogin);
  Register(self, "sdkLogin", &Self::sdkLogin);
  Register(self, "getLoginJson", &Self::getLoginJson);
  Register(self, "requestSdkSwitchAccount", &Self::requestSdkSwitchAccount);
  Register(self, "sdkSwitchAccount", &Self::sdkSwitchAccount);
  Register(self, "requestSdkLogout", &Self::requestSdkLogout);
  Register(self, "sdkLogout", &Self::sdkLogout);
  Register(self, "requestSdkExit", &Self::requestSdkExit);
  Register(self, "sdkExit", &Self::sdkExit);
  Register(self, "excFunction", &Self::excFunction);
  // The receivers are registered too, so a script can raise a report itself and it takes the same
  // path as one from the Android side.
  Register(self, "receiveSdkAnyMessageCall", &Self::receiveSdkAnyMessageCall);
  Register(self, "receiveSdkLoginCall", &Self::receiveSdkLoginCall);
  Register(self, "receiveSdkSwitchAccountCall", &Self::receiveSdkSwitchAccountCall);
  Register(self, "receiveSdkLogoutCall", &Self::receiveSdkLogoutCall);
  Register(self, "receiveSdkExitCall", &Self::receiveSdkExitCall);
  return *sdk;
}

// Looks the bridge up at each call, because the helper may have been destroyed or may have no
// bridge; both cases give the same error.
GameHelperBridge& GameHelperSdk::RequireBridge(const char* operation) const {
  GameHelper* helper = helper_.Get();
  GameHelperBridge* bridge = helper ? helper->bridge() : nullptr;
  if (!bridge) throw std::logic_error(std::string("GameHelper.") + operation + ": GameHelper has no bridge");
  return *bridge;
}

// Trimming only decides whether the agent's answer counts; the answer itself is returned
// untrimmed. For example, " ok " comes back with its spaces, while "  " or nullopt falls through
// to the bridge wrapper. An accepted answer needs no bridge, so RequireBridge is not reached.
std::string GameHelperSdk::Ask(const TextAgent& agent, const std::string& json,
                               std::optional<std::string> (GameHelperBridge::*wrapper)(const std::string&) const,
                               const char* operation) {
  if (agent) {
    std::optional<std::string> answer = agent(json);
    if (answer && !Utf::TrimWhiteSpace(*answer).empty()) return std::move(*answer);
  }
  return (RequireBridge(operation).*wrapper)(json).value_or(std::string());
}

// An agent that returns false declines, and the call goes to the bridge as if no agent were set.
// The wrapper's bool is dropped, so a failure there shows only as an exception.
void GameHelperSdk::Start(const BoolAgent& agent, const std::string& json,
                          bool (GameHelperBridge::*wrapper)(const std::string&) const, const char* operation) {
  if (agent && agent(json)) return;
  (RequireBridge(operation).*wrapper)(json);
}

std::string GameHelperSdk::readAssetFile(const std::string& json) {
  return RequireBridge("readAssetFile").NSReadAssetFile(json).value_or(std::string());
}

std::optional<std::vector<std::uint8_t>> GameHelperSdk::readAssetFileByByte(const std::string& json) {
  return RequireBridge("readAssetFileByByte").NSReadAssetFileByByte(json);
}

void GameHelperSdk::sdkInitPlatfrom(const std::string& json) {
  // This repeats the pattern of Start because NSInit returns void and does not fit Start's wrapper
  // type.
  if (nativeInitAgent && nativeInitAgent(json)) return;
  RequireBridge("sdkInitPlatfrom").NSInit(json);
}

std::string GameHelperSdk::sdkMessage(const std::string& json) {
  return Ask(nativeMessageAgent, json, &GameHelperBridge::NSMessage, "sdkMessage");
}

std::string GameHelperSdk::requestSdkLogin(const std::string& json) {
  return Ask(nativeRequestLoginAgent, json, &GameHelperBridge::NSRequestSdkLogin, "requestSdkLogin");
}

void GameHelperSdk::sdkLogin(const std::string& json) {
  Start(nativeLoginAgent, json, &GameHelperBridge::NSLogin, "sdkLogin");
}

std::string GameHelperSdk::getLoginJson(const std::string&) { return std::string(); }

std::string GameHelperSdk::requestSdkSwitchAccount(const std::string& json) {
  return Ask(nativeRequestSwitchAccountAgent, json, &GameHelperBridge::NSRequestSdkSwitchAccount,
             "requestSdkSwitchAccount");
}

void GameHelperSdk::sdkSwitchAccount(const std::string& json) {
  Start(nativeSwitchAccountAgent, json, &GameHelperBridge::NSSwitchAccount, "sdkSwitchAccount");
}

std::string GameHelperSdk::requestSdkLogout(const std::string& json) {
  return Ask(nativeRequestLogoutAgent, json, &GameHelperBridge::NSRequestSdkLogout, "requestSdkLogout");
}

void GameHelperSdk::sdkLogout(const std::string& json) {
  Start(nativeLogoutAgent, json, &GameHelperBridge::NSLogout, "sdkLogout");
}

std::string GameHelperSdk::requestSdkExit(const std::string& json) {
  return Ask(nativeRequestExitAgent, json, &GameHelperBridge::NSRequestSdkExit, "requestSdkExit");
}

void GameHelperSdk::sdkExit(const std::string& json) {
  Start(nativeExitAgent, json, &GameHelperBridge::NSExit, "sdkExit");
}

std::string GameHelperSdk::excFunction(const std::string& json) { return ExcFunction(json); }

// Unlike the handlers that use RequireBridge, this one passes over a missing helper or bridge in
// silence; errors from NSExcFunction itself still propagate.
std::string GameHelperSdk::ExcFunction(const std::string& json) {
  GameHelper* helper = helper_.Get();
  if (GameHelperBridge* bridge = helper ? helper->bridge() : nullptr) bridge->NSExcFunction(json);
  return std::string();
}

// A report that comes before the launch unit exists is logged and dropped, not queued for later.
void GameHelperSdk::Deliver(const char* receiver, const std::string& json) {
  LuaUnit* unit = LuaMgr::Inst().Unit();
  if (!unit) {
    Engine::Debug::LogError(std::string("GameHelper: \"") + receiver +
                            "\" not delivered: the launch unit does not exist yet");
    return;
  }
  unit->ExcLuaAction(receiver, json);
}

void GameHelperSdk::receiveSdkLoginCall(const std::string& json) { Deliver(LuaReceiveSdkLoginCall, json); }
void GameHelperSdk::receiveSdkSwitchAccountCall(const std::string& json) {
  Deliver(LuaReceiveSdkSwitchAccountCall, json);
}
void GameHelperSdk::receiveSdkLogoutCall(const std::string& json) { Deliver(LuaReceiveSdkLogoutCall, json); }
void GameHelperSdk::receiveSdkExitCall(const std::string& json) { Deliver(LuaReceiveSdkExitCall, json); }
void GameHelperSdk::receiveSdkAnyMessageCall(const std::string& json) { Deliver(LuaReceiveSdkAnyMessageCall, json); }

std::string GameHelperSdk::GetSdkLoginJson(const std::string&) { return std::string(); }

// A null value becomes an object at the first assignment, while an array or a string makes that
// assignment throw. With language "tc", no device identifier and version "1.2", an empty object
// gives {"cId":"","lang":2,"devId":"123","cv":"1.2"}.
std::string GameHelperSdk::LoginParamRep(nlohmann::ordered_json value) {
  std::string devId = Engine::SystemInfo::deviceUniqueIdentifier();
  const int lang = LanguageNumber();
  if (devId.empty()) devId = "123";
  value["cId"] = "";
  value["lang"] = lang;
  value["devId"] = devId;
  value["cv"] = Engine::Application::version();
  return value.dump();
}

}  // namespace Vorn::Exclude
