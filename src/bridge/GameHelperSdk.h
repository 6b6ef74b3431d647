#pragma once
// The bridge half of GameHelper: a component on the GameHelper object that routes the
// scripts' calls to the Android side (an agent, when set, answers first) and the Android
// side's reports to the launch unit's Lua receivers.
//
// bindWithSdk registers the nineteen Lua-facing functions in the launch unit, so scripts
// reach them as members of the global table "GameHelper". The Android side reports by an
// engine message to the object "GameHelper" naming one of the receiveSdk...Call methods;
// each hands its string unchanged to the Lua function of the matching name, found in the
// launch unit or, failing that, among the globals. The JSON texts are not interpreted.
// Main thread only.
//
// A script logs in like this (on desktop the reply comes from DesktopAndroidSide, in the
// next frame):
//   function GameHelper.LuaReceiveSdkLoginCall(json) print('login: ' .. json) end
//   GameHelper.sdkLogin('{}')
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/SDKReceiveInterface.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace Vorn::Exclude {

class GameHelper;
class GameHelperBridge;

class GameHelperSdk final : public Engine::Component, public SDKReceiveInterface {
 public:
  // Finds or adds the bridge half on `helper`'s object and registers the Lua functions in
  // the launch unit, replacing earlier ones. The launch unit must exist.
  static GameHelperSdk& bindWithSdk(GameHelper& helper);

  // Lua receivers.
  static constexpr const char* LuaReceiveSdkAnyMessageCall = "LuaReceiveSdkAnyMessageCall";
  static constexpr const char* LuaReceiveSdkLoginCall = "LuaReceiveSdkLoginCall";
  static constexpr const char* LuaReceiveSdkSwitchAccountCall = "LuaReceiveSdkSwitchAccountCall";
  static constexpr const char* LuaReceiveSdkLogoutCall = "LuaReceiveSdkLogoutCall";
  static constexpr const char* LuaReceiveSdkExitCall = "LuaReceiveSdkExitCall";

  // Agents: optional overrides that answer an outbound call instead of the Android side.
  // The host never assigns them. A bool agent that returns true has handled the call; a
  // string agent's answer counts unless it is null, empty or white space only.
  using BoolAgent = std::function<bool(const std::string&)>;
  using TextAgent = std::function<std::optional<std::string>(const std::string&)>;
  BoolAgent nativeInitAgent;
  BoolAgent nativeLoginAgent;
  BoolAgent nativeSwitchAccountAgent;
  BoolAgent nativeLogoutAgent;
  BoolAgent nativeExitAgent;
  TextAgent nativeMessageAgent;
  TextAgent nativeRequestLoginAgent;
  TextAgent nativeRequestSwitchAccountAgent;
  TextAgent nativeRequestLogoutAgent;
  TextAgent nativeRequestExitAgent;

  // Outbound handlers. They throw std::logic_error when GameHelper has no bridge, and
  // pass on every error of the Android side. A null answer reads as "", except for the bytes
  // of an asset: a missing file stays null (nil in Lua), apart from an empty one.
  std::string readAssetFile(const std::string& json);
  std::optional<std::vector<std::uint8_t>> readAssetFileByByte(const std::string& json);
  void sdkInitPlatfrom(const std::string& json);
  std::string sdkMessage(const std::string& json);
  std::string requestSdkLogin(const std::string& json);
  void sdkLogin(const std::string& json);
  std::string getLoginJson(const std::string& json);
  std::string requestSdkSwitchAccount(const std::string& json);
  void sdkSwitchAccount(const std::string& json);
  std::string requestSdkLogout(const std::string& json);
  void sdkLogout(const std::string& json);
  std::string requestSdkExit(const std::string& json);
  void sdkExit(const std::string& json);
  std::string excFunction(const std::string& json);
  // Passes `json` to the Android side when there is a bridge; "" in every case.
  std::string ExcFunction(const std::string& json);

  // Inbound: to the Lua receiver of the matching name; no receiver, no effect.
  void receiveSdkLoginCall(const std::string& json) override;
  void receiveSdkSwitchAccountCall(const std::string& json) override;
  void receiveSdkLogoutCall(const std::string& json) override;
  void receiveSdkExitCall(const std::string& json) override;
  void receiveSdkAnyMessageCall(const std::string& json) override;

  // "" for any argument.
  std::string GetSdkLoginJson(const std::string& json);

  // Sets "cId" (""), "lang" (1 for the game language "ch", 2 for "tc", else 3), "devId"
  // (the device's identifier, "123" when it reports none) and "cv" (the app's version) on
  // `value`, in that order (an existing member is replaced in place), and returns the
  // whole object as JSON text.
  static std::string LoginParamRep(nlohmann::ordered_json value);

  GameHelperSdk();

 private:
  GameHelperBridge& RequireBridge(const char* operation) const;
  std::string Ask(const TextAgent& agent, const std::string& json,
                  std::optional<std::string> (GameHelperBridge::*wrapper)(const std::string&) const,
                  const char* operation);
  void Start(const BoolAgent& agent, const std::string& json, bool (GameHelperBridge::*wrapper)(const std::string&) const,
             const char* operation);
  static void Deliver(const char* receiver, const std::string& json);

  Engine::Ref<GameHelper> helper_;
};

}  // namespace Vorn::Exclude
