#pragma once
// Shared fixtures of the engine tests: a temporary app folder and a log capture.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"

namespace EngineTest {

// A fresh folder under the system temp dir, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-engine-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Write(const std::string& relative, const std::string& content) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// An app folder <tmp>/app with Data/, writable data in <tmp>/data, cache in <tmp>/cache.
struct TempApp {
  TempDir dir;
  TempApp() {
    std::filesystem::create_directories(dir.path() / "app/Data/Resources");
    std::filesystem::create_directories(dir.path() / "app/Data/StreamingAssets");
    Engine::AppFolders folders;
    folders.appDir = dir.path() / "app";
    folders.persistentDir = dir.path() / "data";
    folders.cacheDir = dir.path() / "cache";
    Engine::Application::Configure(folders);
  }
  std::filesystem::path WriteData(const std::string& relative, const std::string& content) const {
    return dir.Write("app/Data/" + relative, content);
  }
};

struct LogEntry {
  std::string condition;
  std::string stackTrace;
  Engine::LogType type;
};

// Collects what the engine log delivers to listeners while it lives (main thread).
class LogCapture {
 public:
  LogCapture() {
    Engine::Debug::SetConsoleEcho(false);
    id_ = Engine::Debug::AddLogListener([this](const std::string& c, const std::string& s, Engine::LogType t) {
      entries.push_back({c, s, t});
    });
  }
  ~LogCapture() {
    Engine::Debug::RemoveLogListener(id_);
    Engine::Debug::SetConsoleEcho(true);
  }
  bool Contains(const std::string& part, Engine::LogType type) const {
    for (const auto& e : entries) {
      if (e.type == type && e.condition.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<LogEntry> entries;

 private:
  Engine::Debug::ListenerId id_ = 0;
};

}  // namespace EngineTest
