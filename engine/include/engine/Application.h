#pragma once
// The running app: its folders, frame rate, version, platform, quit and pause events.
// Configure is called once by vorn-player (or by a test, with its own temporary folders)
// before the Player builds the first scene. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Engine {

enum class RuntimePlatform { Linux, Android };

struct AppFolders {
  std::filesystem::path appDir;         // holds Data/, or is a package file (see packaged())
  std::filesystem::path persistentDir;  // writable data directory; created when missing
  std::filesystem::path cacheDir;       // created when missing
  std::string version = "1.0";
};

namespace Application {

using ListenerId = std::uint64_t;

void Configure(const AppFolders& folders);
// Defaults for an app folder: persistent and cache dirs are per-app folders under
// $XDG_DATA_HOME (~/.local/share) and $XDG_CACHE_HOME (~/.cache), below a "vorn" folder.
// The per-app folder is named after `packageName` (the game's sPackName, characters other
// than letters, digits, '.', '-' and '_' made '_') when it is given, else after the app
// folder's name followed by '-' and 8 hex digits of its absolute path, so two games in
// folders of the same name keep apart. appDir comes back absolute.
AppFolders DefaultFolders(const std::filesystem::path& appDir, std::string_view packageName = {});

// True when appDir is a package file rather than a folder: a zip archive holding assets/
// (the read-only data), Data/Resources/ and Data/scene.json. Its paths are then jar:file://
// addresses (JarUrl.h) into the archive: jar:file://PATH!/assets, .../Data, ...
bool packaged();
// The package file as an absolute path (empty for an app folder).
std::string packagePath();

// Paths, without trailing "/".
std::string dataPath();             // <app>/Data
std::string streamingAssetsPath();  // <app>/Data/StreamingAssets (read-only data)
std::string persistentDataPath();   // writable data directory
std::string temporaryCachePath();
std::string resourcesPath();        // <app>/Data/Resources

// <= 0 means the platform default (60 here).
int targetFrameRate();
void SetTargetFrameRate(int framesPerSecond);
bool multiTouchEnabled();
void SetMultiTouchEnabled(bool enabled);

std::string version();
RuntimePlatform platform();
const char* platformName();  // "Linux", "Android"
bool isMobilePlatform();

// Asks the player to stop after the current frame; the quit listeners run then.
void Quit();
// Runs the quit listeners, as Player::Run does when it ends. An app that drives the frames
// itself (an embedding app) calls it once, when it stops the game.
void RunQuitListeners();
bool quitRequested();
// Clears the request (a test that goes on after Quit, or a new Player).
void ResetQuit();

// fn(paused): true when the app goes to the background, false when it returns.
ListenerId AddPauseListener(std::function<void(bool paused)> fn);
void RemovePauseListener(ListenerId id);
ListenerId AddQuitListener(std::function<void()> fn);
void RemoveQuitListener(ListenerId id);

}  // namespace Application
}  // namespace Engine
