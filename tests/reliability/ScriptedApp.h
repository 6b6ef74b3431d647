#pragma once
// A whole app in a temporary folder, run on the virtual clock with the host installed: the
// first scene (Game and GameHelper), the definitions, and a main.lua given by the test,
// enciphered as the package ships it. The log is recorded, so a test can wait for a line.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Debug.h"
#include "engine/Player.h"

namespace VornReliability {

namespace fs = std::filesystem;

class ScriptedApp {
 public:
  // definitions: extra "key:value" lines for the package's Definition resource;
  // sceneObjects: more objects of the first scene, as scene.json entries ("{...}, {...}").
  explicit ScriptedApp(std::string_view mainLua, std::string_view definitions = "",
                       std::string_view sceneObjects = "");
  fs::path resources() const { return root_ / "app" / "Data" / "Resources"; }
  ~ScriptedApp();
  ScriptedApp(const ScriptedApp&) = delete;
  ScriptedApp& operator=(const ScriptedApp&) = delete;

  fs::path streamingAssets() const { return root_ / "app" / "Data" / "StreamingAssets"; }
  fs::path persistent() const { return root_ / "data"; }
  static void Write(const fs::path& file, std::string_view content);
  // A script file as the package ships it: enciphered with the byte key.
  static void WriteScript(const fs::path& file, std::string_view source);

  // Builds the first scene; the launch runs main.lua during the first frames.
  void Launch();
  Engine::Player& player() { return *player_; }

  // Runs frames until pred holds; false after maxFrames. Background threads (sockets, HTTP)
  // work in real time, so frames are paced by a millisecond while waiting.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 20000);
  // Frames run so far by this app's player.
  long long frames() const { return frames_; }

  // A log line of the type that contains every one of the parts.
  bool Logged(Engine::LogType type, std::initializer_list<std::string_view> parts) const;
  bool WaitForLog(Engine::LogType type, std::initializer_list<std::string_view> parts, int maxFrames = 20000);
  std::string LogText() const;  // the whole log, for failure messages

  // A Lua expression evaluated in the global environment, as text (tostring).
  std::string Eval(const std::string& expression);
  // Runs a chunk in the global environment; a Lua error comes back as a LuaBind::Error.
  void Run(const std::string& code);

 private:
  struct Line {
    Engine::LogType type;
    std::string text;
  };
  fs::path root_;
  std::unique_ptr<Engine::Player> player_;
  std::vector<Line> log_;
  Engine::Debug::ListenerId listener_ = 0;
  Engine::HookId frameHook_ = 0;
  long long frames_ = 0;
};

}  // namespace VornReliability
