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

// The lambdas fix the script side to exactly one text argument, passed on as a view of the
// script's string.
void RegisterDebug(lua_State* L) {
  LuaBind::Class<DebugClass>(L, "Engine.Debug")
      .Static("Log", [](std::string_view message) { Engine::Debug::Log(message); }, {"message"})
      .Static("LogWarning", [](std::string_view message) { Engine::Debug::LogWarning(message); }, {"message"})
      .Static("LogError", [](std::string_view message) { Engine::Debug::LogError(message); }, {"message"});
}

// The lambdas state ObjectRef or ComponentRef as return type, so that what the engine returns is
// wrapped in a handle before it reaches a script. Destroy has four forms, for an object or a
// component, each with or without a delay: Destroy(obj, 2) takes the second. Components are chosen
// by type name, as a script has no C++ type to pass, and a LuaMono found this way arrives as its
// own class.
void RegisterGameObject(lua_State* L) {
  // Script constructors take no arguments; Create names the new object.
  LuaBind::Class<GameObject>(L, "Engine.GameObject")
      .Constructor([]() -> ObjectRef { return GameObject::Create("New Game Object"); })
      .Static("Create", [](std::string name) -> ObjectRef { return GameObject::Create(std::move(name)); }, {"name"})
      .Static("Find", [](std::string_view name) -> ObjectRef { return GameObject::Find(name); }, {"name"})
      .Static("Destroy",
              LuaBind::Overloads([](ObjectRef obj) { Engine::Destroy(obj.Get()); },
                                 [](ObjectRef obj, double delay) { Engine::Destroy(obj.Get(), delay); },
                                 [](ComponentRef c) { Engine::Destroy(c.Get()); },
                                 [](ComponentRef c, double delay) { Engine::Destroy(c.Get(), delay); }),
              {"obj", "delay"})
      .Property(
          "name", [](GameObject& self) { return self.name(); },
          [](GameObject& self, std::string name) { self.SetName(std::move(name)); })
      .ReadOnly("activeSelf", &GameObject::activeSelf)
      .ReadOnly("activeInHierarchy", &GameObject::activeInHierarchy)
      .Method("SetActive", &GameObject::SetActive, {"value"})
      .Method(
          "AddComponent",
          [](GameObject& self, std::string_view typeName) -> ComponentRef { return self.AddComponent(typeName); },
          {"typeName"})
      .Method(
          "GetComponent",
          [](GameObject& self, std::string_view typeName) -> ComponentRef { return self.GetComponent(typeName); },
          {"typeName"});

  // Vorn.LuaMono names this class as its base, so a member added or removed here changes what
  // scripts see on a LuaMono as well.
  LuaBind::Class<Component>(L, "Engine.Component")
      .ReadOnly("gameObject", [](Component& self) -> ObjectRef { return self.gameObject(); })
      .ReadOnly("name", [](Component& self) { return self.name(); });
}

// Only targetFrameRate is given a setter; the other properties can be read but not assigned. The
// platform name is copied into a std::string so that the getter returns text it owns.
void RegisterApplication(lua_State* L) {
  LuaBind::Class<ApplicationClass>(L, "Engine.Application")
      .StaticProperty("dataPath", &Engine::Application::dataPath)
      .StaticProperty("streamingAssetsPath", &Engine::Application::streamingAssetsPath)
      .StaticProperty("persistentDataPath", &Engine::Application::persistentDataPath)
      .StaticProperty("temporaryCachePath", &Engine::Application::temporaryCachePath)
      .StaticProperty("platform", [] { return std::string(Engine::Application::platformName()); })
      .StaticProperty("isMobilePlatform", &Engine::Application::isMobilePlatform)
      .StaticProperty("version", &Engine::Application::version)
      .StaticProperty("targetFrameRate", &Engine::Application::targetFrameRate, &Engine::Application::SetTargetFrameRate)
      .Static("Quit", &Engine::Application::Quit);
}

// Getters are bound, not values, so each read asks the engine again. A script that stores
// Time.time in a local keeps the number from that moment.
void RegisterTime(lua_State* L) {
  LuaBind::Class<TimeClass>(L, "Engine.Time")
      .StaticProperty("time", &Engine::Time::time)
      .StaticProperty("deltaTime", &Engine::Time::deltaTime)
      .StaticProperty("realtimeSinceStartup", &Engine::Time::realtimeSinceStartup)
      .StaticProperty("frameCount", &Engine::Time::frameCount);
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
