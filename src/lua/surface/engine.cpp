// CS.Engine.*: the least of the engine that scripts need now. Scene objects and components
// always cross as Engine::Ref handles, so a destroyed one reads as nil.
#include <string>

#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Time.h"
#include "lua/EngineHandles.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace Vorn::Surface {
namespace {

using Engine::Component;
using Engine::GameObject;
using ObjectRef = Engine::Ref<GameObject>;
using ComponentRef = Engine::Ref<Component>;

// Class tables for the engine's free functions.
struct DebugClass {};
// Each table needs a type of its own, because Class is a template over the type it registers. The
// structs stay empty: with no constructor bound, scripts get no object of them.
struct ApplicationClass {};
struct TimeClass {};

void RegisterDebug(lua_State* L) {
  LuaBind::Class<DebugClass>(L, "Engine.Debug")
      .Static("Log", [](std::string_view message) { Engine::Debug::Log(message); }, {"message"})
      .Doc("writes message to the engine log as a plain line")
      .Static("LogWarning", [](std::string_view message) { Engine::Debug::LogWarning(message); }, {"message"})
      .Doc("writes message to the engine log as a warning")
      .Static("LogError", [](std::string_view message) { Engine::Debug::LogError(message); }, {"message"})
      .Doc("writes message to the engine log as an error");
}

// A component type as scripts give it: its name ("Vorn.LuaMono") or its class table
// (CS.Vorn.LuaMono), which stands for the same name.
std::string ComponentTypeName(const LuaBind::Ref& type, const char* method) {
  const auto refuse = [method](const char* given) {
    return LuaBind::Error(std::string("Engine.GameObject.") + method +
                          ": typeName: expected a component type name (\"Vorn.LuaMono\") or its class table "
                          "(CS.Vorn.LuaMono), got " + given);
  };
  lua_State* L = type.state();
  if (!L) throw refuse("nil");
  LuaBind::detail::StackGuard guard(L);
  type.Push(L);
  std::string path = LuaBind::ClassPathOfTable(L, -1);
  if (path.empty()) throw refuse(luaL_typename(L, -1));
  return path;
}

void RegisterGameObject(lua_State* L) {
  // Script constructors take no arguments; Create names the new object.
  LuaBind::Class<GameObject>(L, "Engine.GameObject")
      .Constructor([]() -> ObjectRef { return GameObject::Create("New Game Object"); })
      .Static("Create", [](std::string name) -> ObjectRef { return GameObject::Create(std::move(name)); }, {"name"})
      .Doc("makes an active scene object named name")
      .Static("Find", [](std::string_view name) -> ObjectRef { return GameObject::Find(name); }, {"name"})
      .Doc("the active scene object named name, or nil")
      .Static("Destroy",
              LuaBind::Overloads([](ObjectRef obj) { Engine::Destroy(obj.Get()); },
                                 [](ObjectRef obj, double delay) { Engine::Destroy(obj.Get(), delay); },
                                 [](ComponentRef c) { Engine::Destroy(c.Get()); },
                                 [](ComponentRef c, double delay) { Engine::Destroy(c.Get(), delay); }),
              {"obj", "delay"})
      .Doc("destroys a scene object or a component at the end of the frame, or after delay seconds")
      .Property(
          "name", [](GameObject& self) { return self.name(); },
          [](GameObject& self, std::string name) { self.SetName(std::move(name)); })
      .Doc("the scene object's name")
      .ReadOnly("activeSelf", &GameObject::activeSelf)
      .Doc("whether the object itself is active")
      .ReadOnly("activeInHierarchy", &GameObject::activeInHierarchy)
      .Doc("whether the object and every parent are active")
      .Method("SetActive", LuaBind::Fn<&GameObject::SetActive>, {"value"})
      .Doc("activates or deactivates the object (its behaviours stop getting calls while inactive)")
      .Method("AddComponent",
              LuaBind::Overloads(
                  [](GameObject& self, std::string_view typeName) -> ComponentRef { return self.AddComponent(typeName); },
                  [](GameObject& self, const LuaBind::Ref& type) -> ComponentRef {
                    return self.AddComponent(ComponentTypeName(type, "AddComponent"));
                  }),
              {"typeName"})
      .Doc("adds a component of the type given by name ('Vorn.LuaMono') or class table (CS.Vorn.LuaMono) and returns it; nil for no component type")
      .Method("GetComponent",
              LuaBind::Overloads(
                  [](GameObject& self, std::string_view typeName) -> ComponentRef { return self.GetComponent(typeName); },
                  [](GameObject& self, const LuaBind::Ref& type) -> ComponentRef {
                    return self.GetComponent(ComponentTypeName(type, "GetComponent"));
                  }),
              {"typeName"})
      .Doc("the object's first component of the type given by name or class table, or nil");

  LuaBind::Class<Component>(L, "Engine.Component")
      .ReadOnly("gameObject", [](Component& self) -> ObjectRef { return self.gameObject(); })
      .Doc("the scene object that carries the component; nil for one on no object")
      .ReadOnly("name", [](Component& self) { return self.name(); })
      .Doc("the name of its scene object");
}

void RegisterApplication(lua_State* L) {
  LuaBind::Class<ApplicationClass>(L, "Engine.Application")
      .StaticProperty("dataPath", &Engine::Application::dataPath)
      .Doc("the app's Data folder")
      .StaticProperty("streamingAssetsPath", &Engine::Application::streamingAssetsPath)
      .Doc("the package's read-only data directory")
      .StaticProperty("persistentDataPath", &Engine::Application::persistentDataPath)
      .Doc("the writable data directory")
      .StaticProperty("temporaryCachePath", &Engine::Application::temporaryCachePath)
      .Doc("the cache directory")
      .StaticProperty("platform", [] { return std::string(Engine::Application::platformName()); })
      .Doc("the platform's name: 'Android' on a phone, 'Linux' on the desktop")
      .StaticProperty("isMobilePlatform", &Engine::Application::isMobilePlatform)
      .Doc("whether the player runs on a phone")
      .StaticProperty("version", &Engine::Application::version)
      .Doc("the app's version text")
      .StaticProperty("targetFrameRate", &Engine::Application::targetFrameRate, &Engine::Application::SetTargetFrameRate)
      .Doc("the frame rate the loop aims at (60 once the game has started)")
      .Static("Quit", LuaBind::Fn<&Engine::Application::Quit>)
      .Doc("ends the player after the current frame");
}

void RegisterTime(lua_State* L) {
  LuaBind::Class<TimeClass>(L, "Engine.Time")
      .StaticProperty("time", &Engine::Time::time)
      .Doc("seconds since the player started, at the start of this frame")
      .StaticProperty("deltaTime", &Engine::Time::deltaTime)
      .Doc("seconds the last frame took (0.02 inside a physics step)")
      .StaticProperty("realtimeSinceStartup", &Engine::Time::realtimeSinceStartup)
      .Doc("seconds since the player started, read now")
      .StaticProperty("frameCount", &Engine::Time::frameCount)
      .Doc("the number of frames run so far");
}

}  // namespace

// RegisterAll runs this group first, which puts Engine.Component in place before
// RegisterBehaviours uses it as a base.
void RegisterEngine(lua_State* L) {
  RegisterDebug(L);
  RegisterGameObject(L);
  RegisterApplication(L);
  RegisterTime(L);
}

}  // namespace Vorn::Surface
