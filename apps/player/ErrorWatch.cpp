#include "ErrorWatch.h"

#include <lua.hpp>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/GameHelper.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Resources.h"
#include "lua/LuaMgr.h"
#include "luabind/LuaBind.h"

namespace VornPlayer {
namespace {

// The entry component activates GameHelper when it starts, in the first frame; a scene
// without one after this many frames has no start-up to watch.
constexpr int kFramesToFindGameHelper = 10;
// GameHelper creates the launch unit in its Start, at the latest in the frame after it was
// activated; a Start that threw before that never creates it.
constexpr int kFramesToLaunchUnit = 3;

}  // namespace

std::optional<std::string> AndroidResourceProblem() {
  const std::filesystem::path file = std::filesystem::path(Engine::Application::resourcesPath()) / "Android.txt";
  if (auto text = Engine::Resources::LoadText("Android")) {
    if (text->empty()) return file.string() + " is empty: write the Android-side bridge class in it (one line)";
    return std::nullopt;
  }
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    return file.string() + " cannot be read: the host reads the Android-side bridge class from it";
  }
  return file.string() +
         " is missing: it names the Android-side bridge class, which the host calls for every package file "
         "(one line, e.g. com.example.game.NativeBridge; on a desktop any name will do)";
}

namespace {

bool MainModuleLoaded() {
  lua_State* L = Vorn::LuaMgr::Inst().luaEnv();
  const int top = lua_gettop(L);
  bool loaded = false;
  if (lua_getglobal(L, "package") == LUA_TTABLE && lua_getfield(L, -1, "loaded") == LUA_TTABLE) {
    loaded = lua_getfield(L, -1, "main") != LUA_TNIL;
  }
  lua_settop(L, top);
  return loaded;
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n' || text[at] == '\r') {
      while (at < text.size() && (text[at] == '\n' || text[at] == '\r' || text[at] == ' ' || text[at] == '\t')) ++at;
      if (at < text.size() && !line.empty()) line += line.back() == ':' ? " " : "; ";
      continue;
    }
    line += text[at++];
  }
  return line;
}

bool IsErrorMessage(const std::string& condition, Engine::LogType type) {
  return type == Engine::LogType::Error || type == Engine::LogType::Assert || type == Engine::LogType::Exception ||
         condition.rfind("[ERROR]:", 0) == 0;
}

ErrorWatch::ErrorWatch(Engine::Player& player, bool strict, std::string entryComponent)
    : player_(player), strict_(strict), entryComponent_(std::move(entryComponent)) {
  listener_ = Engine::Debug::AddLogListener(
      [this](const std::string& condition, const std::string&, Engine::LogType type) { OnLog(condition, type); });
  hook_ = player_.AddFrameHook([this] { CheckStartup(); });
}

ErrorWatch::~ErrorWatch() {
  Engine::Debug::RemoveLogListener(listener_);
  if (hook_) player_.RemoveFrameHook(hook_);
}

void ErrorWatch::OnLog(const std::string& condition, Engine::LogType type) {
  if (!IsErrorMessage(condition, type)) return;
  lastError_ = OneLine(condition);
  if (strict_ && !firstError_) {
    firstError_ = lastError_;
    std::fflush(stdout);
    std::fprintf(stderr, "vorn-player: --strict: the first error ends the run: %s\n", firstError_->c_str());
    if (keepRunning_) {
      std::fprintf(stderr, "vorn-player: --watch: waiting for a change to restart\n");
    } else {
      Engine::Player::RequestStop();
    }
  }
}

void ErrorWatch::CheckStartup() {
  Engine::GameObject* object = Engine::GameObject::Find("GameHelper");
  auto* helper = object ? object->GetComponent<Vorn::Exclude::GameHelper>() : nullptr;
  if (!helper || !helper->isActiveAndEnabled()) {
    if (++framesWithoutHelper_ >= kFramesToFindGameHelper) {
      if (entryComponent_.empty()) {
        player_.RemoveFrameHook(hook_);
        hook_ = 0;
      } else {
        FailStartup("no GameHelper was activated: the entry component " + entryComponent_ +
                    " activates the object named in its \"obj\" field, which must carry Vorn.Exclude.GameHelper "
                    "(Data/scene.json)");
      }
    }
    return;
  }
  if (!Vorn::LuaMgr::Inst().Unit()) {
    if (++framesBeforeLaunchUnit_ >= kFramesToLaunchUnit) {
      FailStartup("GameHelper did not run the launch script: " + lastError_.value_or("nothing was logged"));
    }
    return;
  }
  player_.RemoveFrameHook(hook_);
  hook_ = 0;
  // Without the class name every package read fails, so a game whose main came from
  // elsewhere (--scripts) still stops here rather than later on the device. The player
  // checks this before the first scene when it can read the scene's entry component; a
  // package file's scene is only known here.
  if (auto problem = AndroidResourceProblem()) {
    FailStartup(*problem);
  } else if (!MainModuleLoaded()) {
    FailStartup("require 'main' failed: " + lastError_.value_or("nothing was logged"));
  } else {
    launched_ = true;
  }
}

void ErrorWatch::FailStartup(std::string reason) {
  if (hook_) {
    player_.RemoveFrameHook(hook_);
    hook_ = 0;
  }
  startupFailure_ = std::move(reason);
  std::fflush(stdout);
  std::fprintf(stderr, "vorn-player: the game did not start: %s\n", startupFailure_->c_str());
  if (keepRunning_) {
    std::fprintf(stderr, "vorn-player: --watch: waiting for a change to restart\n");
  } else {
    Engine::Player::RequestStop();
  }
}

}  // namespace VornPlayer
