/*
 * Lays out an app folder on disk, points the engine at it and steps a player through frames, while
 * a log listener and a frame hook record what happens. Construction only prepares; the scene is
 * loaded by Launch. Waiting goes through RunUntil, which WaitForLog combines with a search of the
 * recorded lines. Eval and Run use the Lua state of the process-wide LuaMgr, so the destructor
 * resets process state once the player is gone.
 */
#include "ScriptedApp.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "core/ProcessState.h"
#include "core/StartupHooks.h"
#include "engine/Application.h"
#include "engine/Scene.h"
#include "host/Host.h"
#include "lua/LuaMgr.h"
#include "luabind/LuaBind.h"
#include "util/cipher/Interpreter.h"
#include "vorn/Settings.h"

namespace VornReliability {

namespace {

std::string SceneText(std::string_view more) {
  std::string text = R"({ "objects": [
  { "name": "Launcher", "components": [
    { "type": "Exclude.Game", "fields": { "obj": { "object": "Helper" } } } ] },
  { "name": "Helper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] })";
  // JSON allows no trailing comma, so the separator is added only when there are extra objects;
  // they must come without a leading comma.
  if (!more.empty()) text.append(",\n  ").append(more);
  return text + "\n] }";
}

}  // namespace

ScriptedApp::ScriptedApp(std::string_view mainLua, std::string_view definitions, std::string_view sceneObjects) {
  static std::atomic<int> counter{0};
  // The process id keeps parallel test processes apart and the counter keeps apps within one
  // process apart: the third app of process 4711 gets the suffix 4711-2.
  root_ = fs::temp_directory_path() /
          ("vorn-reliability-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so an earlier run may have left a folder of this name.
  fs::remove_all(root_);
  const fs::path data = root_ / "app" / "Data";
  Write(data / "Resources" / "Android.txt", "com.vorn.devgame.NativeBridge");
  Write(data / "Resources" / "Definition.txt", std::string(definitions));
  Write(data / "scene.json", SceneText(sceneObjects));
  WriteScript(streamingAssets() / "Lua" / "main.lua", mainLua);
  fs::create_directories(persistent());

  // Registered before the host and the player exist, so lines logged while they start are recorded
  // too.
  listener_ = Engine::Debug::AddLogListener([this](const std::string& text, const std::string&, Engine::LogType type) {
    log_.push_back({type, text});
  });
  Vorn::Host::Install();
  Engine::AppFolders folders;
  folders.appDir = root_ / "app";
  folders.persistentDir = persistent();
  folders.cacheDir = root_ / "cache";
  Engine::Application::Configure(folders);
  Engine::Application::ResetQuit();
  player_ = std::make_unique<Engine::Player>();
  // Sixty frames make one virtual second, so the default limit of 20000 frames is about 333
  // virtual seconds.
  player_->SetFrameDelta(1.0 / 60.0);
  frameHook_ = player_->AddFrameHook([this] { ++frames_; });
}

ScriptedApp::~ScriptedApp() {
  player_->RemoveFrameHook(frameHook_);
  player_.reset();
  Vorn::ResetProcessStateForTests();
  // Removed only after the player and the process state, so shutdown lines still reach log_, which
  // outlives the destructor body.
  Engine::Debug::RemoveLogListener(listener_);
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing; an exception leaving a
  // destructor would end the process.
  fs::remove_all(root_, ec);
}

void ScriptedApp::Write(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

void ScriptedApp::WriteScript(const fs::path& file, std::string_view source) {
  std::vector<std::uint8_t> bytes(source.begin(), source.end());
  auto key = Zephal::Interpreter::GenerateKey(Vorn::Settings::GameByteKey, Vorn::Settings::GameByteLockKey, true);
  Zephal::Interpreter::Encrypt(bytes, *key);
  // The length is passed explicitly because enciphered bytes may contain zeros, which would cut a
  // C string short.
  Write(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ScriptedApp::Launch() {
  Engine::Scene::LoadFirstScene();
  player_->RunFrames(3);
}

bool ScriptedApp::RunUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    player_->RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The last frame may have made pred true, so it is asked once more. With maxFrames 0 this is the
  // only check and no frame runs.
  return pred();
}

bool ScriptedApp::Logged(Engine::LogType type, std::initializer_list<std::string_view> parts) const {
  for (const Line& line : log_) {
    if (line.type != type) continue;
    // All parts must occur in the same line, in any order; an empty list matches any line of the
    // type.
    bool all = true;
    for (std::string_view part : parts) all = all && line.text.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

bool ScriptedApp::WaitForLog(Engine::LogType type, std::initializer_list<std::string_view> parts, int maxFrames) {
  // The search covers the whole log since construction, so a line logged before the call ends the
  // wait without running a frame.
  return RunUntil([&] { return Logged(type, parts); }, maxFrames);
}

std::string ScriptedApp::LogText() const {
  std::string text;
  for (const Line& line : log_) text.append(Engine::Debug::LogTypeName(line.type)).append(": ").append(line.text).append("\n");
  return text;
}

std::string ScriptedApp::Eval(const std::string& expression) {
  lua_State* L = Vorn::LuaMgr::Inst().luaEnv();
  LuaBind::detail::StackGuard guard(L);
  // The text is wrapped in tostring( ), so it must be an expression, not a statement: "1 + 1"
  // gives "2" and "nil" gives "nil".
  LuaBind::RunChunk(L, "return tostring(" + expression + ")", "=test", 0, 1);
  return LuaBind::Get<std::string>(L, -1);
}

void ScriptedApp::Run(const std::string& code) { LuaBind::RunChunk(Vorn::LuaMgr::Inst().luaEnv(), code, "=test"); }

}  // namespace VornReliability
