#pragma once
// The engine on a temporary app folder with a Player, for the language manager: the stored
// preferences are a real file in the folder's writable data directory. NextRun() ends one
// run of the app and starts the next on the same folder, as a restart would.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "core/ProcessState.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Preferences.h"
#include "engine/SystemInfo.h"

namespace LanguageTest {

class LanguageApp {
 public:
  LanguageApp() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("vorn-language-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "app" / "Data" / "Resources");
    Start();
  }

  ~LanguageApp() {
    Stop();
    Engine::SystemInfo::ResetOverride();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void NextRun() {
    Stop();
    Start();
  }

  void SetSystemLanguage(Engine::SystemLanguage language) {
    Engine::SystemInfoValues values = Engine::SystemInfo::Detect();
    values.systemLanguage = language;
    Engine::SystemInfo::Override(values);
  }

  std::filesystem::path persistent() const { return root_ / "persistent"; }

 private:
  void Start() {
    Engine::AppFolders folders;
    folders.appDir = root_ / "app";
    folders.persistentDir = persistent();
    folders.cacheDir = root_ / "cache";
    Engine::Application::Configure(folders);
    player_ = std::make_unique<Engine::Player>();
  }

  void Stop() {
    player_.reset();
    Vorn::ResetProcessStateForTests();
    Engine::Preferences::Close();
  }

  std::filesystem::path root_;
  std::unique_ptr<Engine::Player> player_;
};

}  // namespace LanguageTest
