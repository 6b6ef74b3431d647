/*
 * Finds out whether a game's start-up reached its main module and, if not, puts the reason into
 * one line. The free functions inspect the first scene and the Android text resource, while
 * StartupCheck follows the running game through a log listener and a frame hook. The listener
 * keeps the newest error line; Check takes the stages in order and quotes that line when the
 * launch script or main did not run. The hook goes as soon as the outcome is known, the listener
 * only at destruction.
 */
#include "host/StartupCheck.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/GameHelper.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/JarUrl.h"
#include "engine/NearestName.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "lua/LuaMgr.h"

namespace Vorn::Host {
namespace {

// The entry component activates GameHelper when it starts, in the first frame; a scene
// without one after this many frames has no start-up to watch.
constexpr int kFramesToFindGameHelper = 10;
// GameHelper creates the launch unit in its Start, at the latest in the frame after it was
// activated; a Start that threw before that never creates it.
constexpr int kFramesToLaunchUnit = 3;

std::optional<std::string> FirstSceneText() {
  // A packaged game carries its scene as a member of the package file; otherwise it is a plain
  // file in the data folder.
  if (Engine::Application::packaged()) {
    return Engine::JarUrl::ReadMember({Engine::Application::packagePath(), "Data/scene.json"}).bytes;
  }
  std::ifstream in(std::filesystem::path(Engine::Application::dataPath()) / "scene.json", std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The load is tried first; the file system is asked only when it fails, to tell an unreadable file
// from a missing one.
std::optional<std::string> AndroidResourceProblem() {
  const std::filesystem::path file = std::filesystem::path(Engine::Application::resourcesPath()) / "Android.txt";
  if (auto text = Engine::Resources::LoadText("Android")) {
    if (text->empty()) return file.string() + " is empty: write the Android-side bridge class in it (one line)";
    return std::nullopt;
  }
  // With an error code, exists returns false instead of throwing when the path cannot be examined,
  // so that case gets the "is missing" message.
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    return file.string() + " cannot be read: the host reads the Android-side bridge class from it";
  }
  return file.string() +
         " is missing: it names the Android-side bridge class, which the host calls for every package file "
         "(one line, e.g. com.example.game.NativeBridge; on a desktop any name will do)";
}

// Breaks at the start or end of the text add nothing. The lines "failed:", "  x" and "y" become
// "failed: x; y": after a colon a space is enough, elsewhere "; " marks the join.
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
  // Searching backwards from position 0 can match only at the very start, so a tag further into
  // the message does not count.
  return type == Engine::LogType::Error || type == Engine::LogType::Assert || type == Engine::LogType::Exception ||
         condition.rfind("[ERROR]:", 0) == 0;
}

std::string FirstSceneEntryComponent() {
  const auto text = FirstSceneText();
  if (!text) return {};
  // Malformed JSON gives a discarded value here, not an exception; it is no object, so the next
  // test returns "" for it.
  const auto scene = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!scene.is_object() || !scene.contains("objects") || !scene["objects"].is_array()) return {};
  for (const auto& object : scene["objects"]) {
    if (!object.is_object() || !object.contains("components") || !object["components"].is_array()) continue;
    for (const auto& component : object["components"]) {
      if (!component.is_object()) continue;
      const std::string type = component.value("type", std::string());
      // File order decides: the first match is returned even if a later object carries the other
      // type.
      if (type == "Exclude.Game" || type == "Exclude.Main") return type;
    }
  }
  return {};
}

std::string NoEntryComponentReason() {
  const std::vector<std::string> entries = {"Exclude.Game", "Exclude.Main"};
  const auto text = FirstSceneText();
  // A scene that cannot be read becomes a null value, fails the object test and ends in the
  // general message at the bottom.
  const auto scene = text ? nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false) : nlohmann::json();
  if (scene.is_object() && scene.contains("objects") && scene["objects"].is_array()) {
    for (const auto& object : scene["objects"]) {
      if (!object.is_object() || !object.contains("components") || !object["components"].is_array()) continue;
      for (const auto& component : object["components"]) {
        if (!component.is_object() || !component.contains("type") || !component["type"].is_string()) continue;
        const std::string type = component["type"].get<std::string>();
        // Component types must be registered before this runs, as Install does, or sound
        // components would be taken for skipped ones.
        if (Engine::ComponentFactory::IsRegistered(type)) continue;
        const std::string nearest = Engine::NearestName(type, entries);
        // An unknown type that resembles neither entry name is passed over, so it does not hide a
        // misspelt one later in the scene.
        if (nearest.empty()) continue;
        const std::string name = object.contains("name") && object["name"].is_string()
                                     ? object["name"].get<std::string>() : std::string();
        return "the entry component \"" + type + "\" (object \"" + name +
               "\") was skipped, as no type of that name is registered, so nothing launches the game; write \"" +
               nearest + "\" in Data/scene.json";
      }
    }
  }
  return "Data/scene.json has no entry component, so nothing launches the game; give the launching object "
         "{\"type\": \"Exclude.Game\", \"fields\": {\"obj\": {\"object\": \"GameHelper\"}}} and an object "
         "\"GameHelper\" with Vorn.Exclude.GameHelper";
}

StartupCheck::StartupCheck(Engine::Player& player, std::string entryComponent,
                           std::function<void(const std::string&)> onFailure)
    : player_(player), entryComponent_(std::move(entryComponent)), onFailure_(std::move(onFailure)) {
  // Both callbacks capture this, so the object must stay at its address until the destructor has
  // removed them.
  listener_ = Engine::Debug::AddLogListener(
      [this](const std::string& condition, const std::string&, Engine::LogType type) { OnLog(condition, type); });
  hook_ = player_.AddFrameHook([this] { Check(); });
}

StartupCheck::~StartupCheck() {
  Engine::Debug::RemoveLogListener(listener_);
  StopChecking();
}

void StartupCheck::OnLog(const std::string& condition, Engine::LogType type) {
  if (IsErrorMessage(condition, type)) lastError_ = OneLine(condition);
}

// Zero stands for no hook, so a second call does nothing, as when the destructor runs after a
// finished check.
void StartupCheck::StopChecking() {
  if (hook_) player_.RemoveFrameHook(hook_);
  hook_ = 0;
}

void StartupCheck::Check() {
  Engine::GameObject* object = Engine::GameObject::Find("GameHelper");
  auto* helper = object ? object->GetComponent<Vorn::Exclude::GameHelper>() : nullptr;
  if (!helper || !helper->isActiveAndEnabled()) {
    // A missing object, a missing component and an inactive one all count. The counter is never
    // set back, so the ten frames need not be consecutive.
    if (++framesWithoutHelper_ >= kFramesToFindGameHelper) {
      if (entryComponent_.empty()) {
        StopChecking();
      } else {
        Fail("no GameHelper was activated: the entry component " + entryComponent_ +
             " activates the object named in its \"obj\" field, which must carry Vorn.Exclude.GameHelper "
             "(Data/scene.json)");
      }
    }
    return;
  }
  if (!LuaMgr::Inst().Unit()) {
    // Counting starts only once an active helper is found: two frames without the unit just wait,
    // the third fails.
    if (++framesBeforeLaunchUnit_ >= kFramesToLaunchUnit) {
      Fail("GameHelper did not run the launch script: " + lastError_.value_or("nothing was logged"));
    }
    return;
  }
  // What follows is tested once, in the first frame that finds the unit, so main must be loaded by
  // then.
  StopChecking();
  // Without the class name every package read fails, so a game whose main came from
  // elsewhere (vorn-player --scripts) still stops here rather than later on the device.
  if (auto problem = AndroidResourceProblem()) {
    Fail(*problem);
  } else if (!LuaMgr::Inst().ModuleLoaded("main")) {
    Fail("require 'main' failed: " + lastError_.value_or("nothing was logged"));
  } else {
    launched_ = true;
  }
}

void StartupCheck::Fail(std::string reason) {
  // The hook goes first so that no later frame checks again, and the reason is stored before the
  // callback so that failure() already returns it there.
  StopChecking();
  failure_ = std::move(reason);
  if (onFailure_) onFailure_(*failure_);
}

}  // namespace Vorn::Host
