/*
 * Keeps the process-wide application settings in one lazily built record and answers path,
 * platform, frame-rate and quit queries from it. Configure fills the folders and decides between
 * an app folder and a package file, and the path getters follow that choice on each call, so it
 * has to run before their results mean anything. DefaultFolders only computes a set of folders;
 * nothing is stored or created until that set is passed to Configure. Quitting has two separate
 * parts: a flag that Quit raises, and listeners that run when RunQuitListeners is called.
 */
#include "engine/Application.h"

#include <atomic>
#include <cstdint>
#include <string_view>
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

// Atomic and outside AppState, so raising or reading it needs no lock and never touches the
// unsynchronised record.
std::atomic<bool> quitFlag{false};

// A relative or empty variable is ignored: XDG_DATA_HOME=data with HOME=/home/u gives
// /home/u/.local/share.
std::filesystem::path XdgHome(const char* variable, const char* fallbackBelowHome) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && home[0] ? home : "/tmp") / fallbackBelowHome;
}

// The app folder as an absolute path without "." or ".." parts or a trailing separator.
std::filesystem::path AbsoluteFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  // Resolves symbolic links in the part that exists, so different routes to one folder give the
  // same path and therefore the same hash in AppFolderName.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
  if (ec) absolute = std::filesystem::absolute(dir, ec).lexically_normal();
  // A trailing separator leaves an empty filename: "/srv/game/" becomes "/srv/game", whose last
  // part can then name the app's folder.
  if (absolute.filename().empty()) absolute = absolute.parent_path();
  return absolute;
}

// Letters, digits, '.', '-', '_' kept; anything else becomes '_'.
std::string SafeName(std::string_view name) {
  std::string safe;
  for (char c : name) {
    // Tested byte by byte, independent of the locale; a two-byte UTF-8 letter becomes two
    // underscores.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    safe += ok ? c : '_';
  }
  // An empty name, or one of dots only such as "..", would address the parent or the same
  // directory, so it counts as no name and the caller falls back.
  if (safe.find_first_not_of('.') == std::string::npos) return {};
  return safe;
}

// 32-bit FNV-1a: stable from one run (and build) to the next.
std::uint32_t StableHash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  // The unsigned char keeps bytes above 127 from being sign-extended. Changing this arithmetic
  // would rename the data folders of apps without a package name.
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// The per-app folder name: the package name when there is one, else the app folder's own
// name and a hash of its absolute path.
std::string AppFolderName(const std::filesystem::path& absoluteAppDir, std::string_view packageName) {
  if (std::string safe = SafeName(packageName); !safe.empty()) return safe;
  std::string name = SafeName(absoluteAppDir.filename().string());
  if (name.empty()) name = "app";
  // The hash keeps /a/game and /b/game apart; moving an app folder therefore also changes its data
  // folder.
  return fmt::format("{}-{:08x}", name, StableHash(absoluteAppDir.string()));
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
  // Cleared first, so configuring a folder after a package leaves packaged mode.
  s.package.clear();
  if (std::error_code ec; std::filesystem::is_regular_file(folders.appDir, ec)) {
    s.package = std::filesystem::weakly_canonical(std::filesystem::absolute(folders.appDir, ec), ec).string();
  }
  for (const auto* dir : {&s.folders.persistentDir, &s.folders.cacheDir}) {
    if (dir->empty()) continue;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // A failure is only logged; the configured path stays in place.
    if (ec) Debug::LogError(fmt::format("Application: cannot create \"{}\": {}", dir->string(), ec.message()));
  }
}

AppFolders DefaultFolders(const std::filesystem::path& appDir, std::string_view packageName) {
  AppFolders folders;
  folders.appDir = AbsoluteFolder(appDir);
  const std::string name = AppFolderName(folders.appDir, packageName);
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
  // Inside a package these files sit in a top-level "assets", not below Data.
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

// Only raises the flag, which stays set until ResetQuit.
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
