#pragma once
// A real app folder in a temporary directory, the engine configured on it and a Player on
// the virtual clock. Dropping it shuts the player down and drops the host's process-wide
// state, so the next case starts clean.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProcessState.h"
#include "core/StartupHooks.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "util/cipher/Interpreter.h"
#include "vorn/Settings.h"

namespace VornTest {

class TestApp {
 public:
  TestApp() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("vorn-core-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(resources());
    std::filesystem::create_directories(streamingAssets());
    std::filesystem::create_directories(persistent());
    // Most cases need the Android-side class name; a case can remove the file.
    Write(resources() / "Android.txt", "com.vorn.devgame.NativeBridge");
    listener_ = Engine::Debug::AddLogListener([this](const std::string& text, const std::string&, Engine::LogType type) {
      log_.push_back({type, text});
    });
  }

  ~TestApp() {
    player_.reset();
    Vorn::ResetProcessStateForTests();
    Vorn::Startup() = Vorn::StartupHooks{};
    Engine::Debug::RemoveLogListener(listener_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Configures the engine on this folder and starts a Player; call after writing files.
  Engine::Player& Start() {
    Engine::AppFolders folders;
    folders.appDir = root_ / "app";
    folders.persistentDir = persistent();
    folders.cacheDir = root_ / "cache";
    Engine::Application::Configure(folders);
    Engine::Application::ResetQuit();
    player_ = std::make_unique<Engine::Player>();
    player_->SetFrameDelta(1.0 / 60.0);
    return *player_;
  }
  Engine::Player& player() { return *player_; }

  std::filesystem::path resources() const { return root_ / "app" / "Data" / "Resources"; }
  std::filesystem::path streamingAssets() const { return root_ / "app" / "Data" / "StreamingAssets"; }
  std::filesystem::path persistent() const { return root_ / "persistent"; }
  std::filesystem::path scene() const { return root_ / "app" / "Data" / "scene.json"; }

  static void Write(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  // A script file as the package ships it: enciphered with the byte key.
  static void WriteScript(const std::filesystem::path& file, std::string_view source) {
    std::vector<std::uint8_t> bytes(source.begin(), source.end());
    auto key = Zephal::Interpreter::GenerateKey(Vorn::Settings::GameByteKey, Vorn::Settings::GameByteLockKey, true);
    Zephal::Interpreter::Encrypt(bytes, *key);
    Write(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  struct Line {
    Engine::LogType type;
    std::string text;
  };
  const std::vector<Line>& log() const { return log_; }
  bool Logged(std::string_view text) const {
    for (const Line& l : log_) {
      if (l.text == text) return true;
    }
    return false;
  }
  bool LoggedContaining(std::string_view part, Engine::LogType type) const {
    for (const Line& l : log_) {
      if (l.type == type && l.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<Engine::Player> player_;
  std::vector<Line> log_;
  Engine::Debug::ListenerId listener_ = 0;
};

}  // namespace VornTest
