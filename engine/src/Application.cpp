#include "engine/Application.h"

#include <atomic>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "World.h"
#include "engine/Debug.h"
#include "engine/JarUrl.h"

namespace Engine {

namespace {

struct AppState {
  AppFolders folders;
  std::string package;  // absolute path of a package file, or empty for an app folder
  int targetFrameRate = -1;
  bool multiTouch = true;
  detail::CallbackList<void(bool)> pauseListeners{"pause listener"};
  detail::CallbackList<void()> quitListeners{"quit listener"};
};

AppState& state() {
  static AppState s;
  return s;
}

std::atomic<bool> quitFlag{false};

std::filesystem::path XdgHome(const char* variable, const char* fallbackBelowHome) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && home[0] ? home : "/tmp") / fallbackBelowHome;
}

// A folder name from the app folder's own name: letters, digits, '.', '-', '_' only.
std::string AppFolderName(const std::filesystem::path& appDir) {
  std::error_code ec;
  auto absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(appDir, ec), ec);
  std::string name = absolute.filename().string();
  if (name.empty()) name = absolute.parent_path().filename().string();
  std::string safe;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    safe += ok ? c : '_';
  }
  if (safe.empty() || safe == "." || safe == "..") safe = "app";
  return safe;
}

std::string Text(const std::filesystem::path& p) { return p.string(); }

}  // namespace

namespace detail {
void NotifyPause(bool paused) { state().pauseListeners.Call(paused); }
void NotifyQuit() { state().quitListeners.Call(); }
}  // namespace detail

namespace Application {

void Configure(const AppFolders& folders) {
  AppState& s = state();
  s.folders = folders;
  s.package.clear();
  if (std::error_code ec; std::filesystem::is_regular_file(folders.appDir, ec)) {
    s.package = std::filesystem::weakly_canonical(std::filesystem::absolute(folders.appDir, ec), ec).string();
  }
  for (const auto* dir : {&s.folders.persistentDir, &s.folders.cacheDir}) {
    if (dir->empty()) continue;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) Debug::LogError(fmt::format("Application: cannot create \"{}\": {}", dir->string(), ec.message()));
  }
}

AppFolders DefaultFolders(const std::filesystem::path& appDir) {
  AppFolders folders;
  folders.appDir = appDir;
  const std::string name = AppFolderName(appDir);
  folders.persistentDir = XdgHome("XDG_DATA_HOME", ".local/share") / "vorn" / name;
  folders.cacheDir = XdgHome("XDG_CACHE_HOME", ".cache") / "vorn" / name;
  return folders;
}

bool packaged() { return !state().package.empty(); }
std::string packagePath() { return state().package; }

std::string dataPath() {
  if (packaged()) return JarUrl::Make(state().package, "Data");
  return Text(state().folders.appDir / "Data");
}
std::string streamingAssetsPath() {
  if (packaged()) return JarUrl::Make(state().package, "assets");
  return Text(state().folders.appDir / "Data" / "StreamingAssets");
}
std::string persistentDataPath() { return Text(state().folders.persistentDir); }
std::string temporaryCachePath() { return Text(state().folders.cacheDir); }
std::string resourcesPath() {
  if (packaged()) return JarUrl::Make(state().package, "Data/Resources");
  return Text(state().folders.appDir / "Data" / "Resources");
}

int targetFrameRate() { return state().targetFrameRate; }
void SetTargetFrameRate(int framesPerSecond) { state().targetFrameRate = framesPerSecond; }
bool multiTouchEnabled() { return state().multiTouch; }
void SetMultiTouchEnabled(bool enabled) { state().multiTouch = enabled; }

std::string version() { return state().folders.version; }
RuntimePlatform platform() {
#if defined(VORN_DEVICE_BUILD)
  return RuntimePlatform::Android;
#else
  return RuntimePlatform::Linux;
#endif
}
const char* platformName() { return platform() == RuntimePlatform::Android ? "Android" : "Linux"; }
bool isMobilePlatform() { return platform() == RuntimePlatform::Android; }

void Quit() { quitFlag.store(true); }
bool quitRequested() { return quitFlag.load(); }
void ResetQuit() { quitFlag.store(false); }
void RunQuitListeners() { detail::NotifyQuit(); }

ListenerId AddPauseListener(std::function<void(bool paused)> fn) { return state().pauseListeners.Add(std::move(fn)); }
void RemovePauseListener(ListenerId id) { state().pauseListeners.Remove(id); }
ListenerId AddQuitListener(std::function<void()> fn) { return state().quitListeners.Add(std::move(fn)); }
void RemoveQuitListener(ListenerId id) { state().quitListeners.Remove(id); }

}  // namespace Application
}  // namespace Engine
