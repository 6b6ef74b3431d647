#include "bridge/DesktopAndroidSide.h"

#include <fstream>
#include <system_error>
#include <iterator>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/AppMgr.h"
#include "core/Const.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/JarUrl.h"
#include "engine/Messages.h"

namespace Vorn::Exclude {
namespace {

[[noreturn]] void NoSuchMethod(std::string_view className, std::string_view method, std::string_view returns) {
  throw std::runtime_error("AndroidCall: the desktop Android side has no method \"" + std::string(method) +
                           "\" returning " + std::string(returns) + " on class \"" + std::string(className) + "\"");
}

// The result refers into args and lives no longer than it does. Many callers ignore it and want
// only the count check.
const std::string& OnlyArgument(std::string_view method, const std::vector<std::string>& args) {
  if (args.size() != 1) {
    throw std::runtime_error("AndroidCall: \"" + std::string(method) + "\" takes one string, got " +
                             std::to_string(args.size()) + " arguments");
  }
  return args.front();
}

template <class Container>
std::optional<Container> ReadPackageFile(std::string_view method, std::string_view relativePath) {
  const auto file = DesktopAndroidSide::PackageFile(relativePath);
  if (!file) {
    Engine::Debug::LogWarning(std::string(method) + ": refused \"" + std::string(relativePath) +
                              "\": not a relative path inside the read-only data directory");
    return std::nullopt;
  }
  if (Engine::Application::packaged()) {
    // The read-only data directory is the package's assets/ folder.
    const Engine::JarUrl::Location location{Engine::Application::packagePath(), "assets/" + std::string(relativePath)};
    auto read = Engine::JarUrl::ReadMember(location);
    if (!read.bytes) {
      // A missing file is an answer the caller expects; one that is there and cannot be
      // read (damaged, or too large to hold) is a fault of the package, said once here.
      if (Engine::JarUrl::HasMember(location)) Engine::Debug::LogError(std::string(method) + ": " + read.error);
      return std::nullopt;
    }
    return Container(read.bytes->begin(), read.bytes->end());
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  Container data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

using Json = nlohmann::ordered_json;

void Reply(const char* method, std::string json) {
  Engine::SendMessage(std::string(Const::SDKMasterFileName), method, std::move(json));
}

Json Code(int code) { return Json{{"code", code}}; }

Json Failure(std::string_view message) {
  Json json = Code(1);
  json["msg"] = message;
  return json;
}

}  // namespace

// Account 1 gives "10001", account 2 "10002".
std::string DesktopAndroidSide::Account() const { return std::to_string(10000 + account_); }

std::string DesktopAndroidSide::AccountState() const {
  Json state = Code(0);
  state["loggedIn"] = loggedIn_;
  if (loggedIn_) {
    state["uid"] = Account();
    state["userName"] = "developer" + std::to_string(account_);
    state["token"] = "dev-token-" + std::to_string(account_);
  }
  return state.dump();
}

std::optional<std::filesystem::path> DesktopAndroidSide::PackageFile(std::string_view relativePath) {
  // A NUL would cut the name short once it reaches the operating system, so the file opened would
  // differ from the path checked.
  if (relativePath.empty() || relativePath.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path rel{std::string(relativePath)};
  // is_absolute alone is not enough: on Windows "C:x" and "\x" are not absolute, yet they would
  // replace part or all of the base directory when joined.
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  // Whole components are compared, so "a..b" passes, while "a/../b" is refused even though it
  // would stay inside.
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  return std::filesystem::path(Engine::Application::streamingAssetsPath()) / rel;
}

void DesktopAndroidSide::CallVoid(std::string_view className, std::string_view method,
                                  const std::vector<std::string>& args) {
  if (method == "NSInit") {
    OnlyArgument(method, args);
    Json json{{"event", "init"}, {"code", 0}};
    Reply("receiveSdkAnyMessageCall", json.dump());
  } else if (method == "NSLogin") {
    OnlyArgument(method, args);
    // A configured error fails the login but leaves the login flag as it was.
    const std::string error = AppMgr::Inst().GetAppStringDefinition("sDesktopLoginError").value_or(std::string());
    if (!error.empty()) {
      Reply("receiveSdkLoginCall", Failure(error).dump());
      return;
    }
    // Set before AccountState runs, which adds the uid, name and token only when logged in.
    loggedIn_ = true;
    Reply("receiveSdkLoginCall", AccountState());
  } else if (method == "NSSwitchAccount") {
    OnlyArgument(method, args);
    // The number moves on before the reply, so the first switch reports "10002" and "developer2".
    // A later NSLogin keeps that account.
    ++account_;
    loggedIn_ = true;
    Reply("receiveSdkSwitchAccountCall", AccountState());
  } else if (method == "NSLogout") {
    OnlyArgument(method, args);
    // The reply depends on the old flag, so it is built before the flag is cleared. A second
    // logout in a row therefore reports "not logged in".
    Reply("receiveSdkLogoutCall", (loggedIn_ ? Code(0) : Failure("not logged in")).dump());
    loggedIn_ = false;
  } else if (method == "NSExit") {
    OnlyArgument(method, args);
    Reply("receiveSdkExitCall", Code(0).dump());
  } else if (method == "NSExcFunction") {
    OnlyArgument(method, args);
  } else {
    NoSuchMethod(className, method, "void");
  }
}

std::optional<std::string> DesktopAndroidSide::CallString(std::string_view className, std::string_view method,
                                                          const std::vector<std::string>& args) {
  if (method == "NSReadAssetFile") return ReadPackageFile<std::string>(method, OnlyArgument(method, args));
  if (method == "NSMessage") {
    OnlyArgument(method, args);
    return Code(0).dump();
  }
  // These only report the current state; logging in, switching and logging out happen in CallVoid.
  if (method == "NSRequestSdkLogin" || method == "NSRequestSdkSwitchAccount" || method == "NSRequestSdkLogout" ||
      method == "NSRequestSdkExit") {
    OnlyArgument(method, args);
    return AccountState();
  }
  NoSuchMethod(className, method, "String");
}

std::optional<std::vector<std::uint8_t>> DesktopAndroidSide::CallBytes(std::string_view className,
                                                                       std::string_view method,
                                                                       const std::vector<std::string>& args) {
  if (method == "NSReadAssetFileByByte") {
    return ReadPackageFile<std::vector<std::uint8_t>>(method, OnlyArgument(method, args));
  }
  NoSuchMethod(className, method, "byte[]");
}

std::unique_ptr<AndroidSide> MakeDesktopAndroidSide() { return std::make_unique<DesktopAndroidSide>(); }

}  // namespace Vorn::Exclude
