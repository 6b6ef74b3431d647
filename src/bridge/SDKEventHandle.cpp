/*
 * Keeps one callback per kind of SDK result and runs it when the SDK reports that result. The
 * setters fill the slots, InitListener makes this object the receiver, and the on... methods then
 * log the event and call what the slot holds; the exit report logs nothing and goes on to end the
 * game. Update works apart from the slots: it turns an Escape press into a request for the exit
 * dialog.
 */
#include "bridge/SDKEventHandle.h"

#include <utility>

#include "engine/Debug.h"
#include "engine/Input.h"

using Vorn::Channel::CurrentSdk;

void SDKEventHandle::InitListener() { CurrentSdk().setListener(this); }

void SDKEventHandle::SetInitCallback(Action successCallback, TextAction failCallback) {
  // Both slots change together, so an empty function passed for either one clears what was there.
  _onInitSuccessCallback = std::move(successCallback);
  _onInitFailedCallback = std::move(failCallback);
}

void SDKEventHandle::SetLoginCallback(UserAction successCallback, TextAction failCallback) {
  _onLoginSuccessCallback = std::move(successCallback);
  _onLoginFailedCallback = std::move(failCallback);
}

void SDKEventHandle::SetSwitchAccountCallback(UserAction successCallback) {
  _onSwitchAccountCallback = std::move(successCallback);
}

void SDKEventHandle::SetLogoutCallback(Action successCallback) { _onLogoutSuccessCallback = std::move(successCallback); }

void SDKEventHandle::SetExitCallback(Action successCallback) { _onExitSuccessCallback = std::move(successCallback); }

// Each callback runs from a copy: a script callback may replace its own slot while it runs.

void SDKEventHandle::onInitSuccess() {
  Engine::Debug::Log("[SDK]--SDKInit Success");
  // The condition makes the copy and tests it in one step; an empty slot leaves just the log line.
  if (Action call = _onInitSuccessCallback) call();
}

void SDKEventHandle::onInitFailed(const Vorn::Channel::ErrorMessage& error) {
  Engine::Debug::Log("[SDK]--SDKInit Failed");
  if (TextAction call = _onInitFailedCallback) call(error.errMsg);
}

void SDKEventHandle::onLoginSuccess(const Vorn::Channel::UserInfo& user) {
  Engine::Debug::Log("[SDK]--SDKLogin Success");
  if (UserAction call = _onLoginSuccessCallback) call(user);
}

void SDKEventHandle::onLoginFailed(const Vorn::Channel::ErrorMessage& error) {
  Engine::Debug::Log("[SDK]--SDKLogin Failed");
  if (TextAction call = _onLoginFailedCallback) call(error.errMsg);
}

void SDKEventHandle::onSwitchAccountSuccess(const Vorn::Channel::UserInfo& user) {
  Engine::Debug::Log("[SDK]--SDKSwitchAccount Success");
  if (UserAction call = _onSwitchAccountCallback) call(user);
}

void SDKEventHandle::onLogoutSuccess() {
  Engine::Debug::Log("[SDK]--SDKLogout Success");
  if (Action call = _onLogoutSuccessCallback) call();
}

void SDKEventHandle::onExitSuccess() {
  if (Action call = _onExitSuccessCallback) call();
  // Reached whether or not the slot is filled, but only after the callback returns; one that
  // throws skips it.
  CurrentSdk().exitGame();
}

void SDKEventHandle::Update() {
  if (!Engine::Input::GetKeyDown(Engine::KeyCode::Escape)) return;
  Engine::Debug::Log("[SDK]--GetKeyDown Escape");
  auto& sdk = CurrentSdk();
  // Without a channel dialog the key press is logged and nothing else happens here.
  if (sdk.hasExitDialog()) {
    Engine::Debug::Log("[SDK]--SDKExit");
    sdk.showExitDialog();
  }
}

void SDKEventHandle::OnDestroy() { Engine::Debug::Log("[SDK]--SDKEventHandle OnDestroy"); }
