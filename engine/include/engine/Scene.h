#pragma once
// Scenes and the component factory.
//
// Data/scene.json describes the first scene:
//
//   {
//     "objects": [
//       { "name": "Main",                     // required; need not be unique
//         "id": "main",                       // optional; what references use, default: name
//         "active": true,                     // default true
//         "parent": "Root",                   // optional: id (or name) of another object
//         "dontDestroyOnLoad": false,         // default false
//         "components": [
//           { "type": "Exclude.Main",          // a type name registered with the factory
//             "enabled": true,                 // default true (behaviours)
//             "fields": {
//               "WorkingModel": 1,                                 // number
//               "title": "hello",                                  // string
//               "verbose": true,                                   // bool
//               "helper": { "object": "GameHelper" },              // object reference
//               "unit": { "object": "GameHelper", "component": "Vorn.GameHelper" },
//               "definition": { "text": "Definition" },            // text resource by name
//               "targets": [ { "object": "A" }, { "object": "B" } ] // list of any of these
//             } } ] } ]
//   }
//
// A reference names an object by id, else by name (the first in file order). Objects may
// be listed in any order; parents and references may point forward. Loading creates every
// object and component first, then applies each component's fields (all references
// resolve), then runs Awake/OnEnable on the active objects in file order. A bad entry
// (unknown type, unknown reference, wrong field type) is logged as an error naming the
// object, the component and the field, and skipped; the rest loads. An unknown type comes
// with the nearest registered name; a JSON syntax error with its line and column; a key
// the loader does not know (say "component" for "components") is a warning with its path
// and the nearest known key, and is otherwise ignored. A text that nests lists and objects
// deeper than 256 levels is not a scene; an error names a bad value by a short excerpt.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/GameObject.h"

namespace Engine {

class SceneBuild;

// One field value of a component in scene.json, with references resolved.
class FieldValue {
 public:
  FieldValue(const nlohmann::json* value, const SceneBuild* build, std::string where)
      : value_(value), build_(build), where_(std::move(where)) {}

  bool present() const { return value_ && !value_->is_null(); }
  // The converters return the fallback (nullptr, nullopt, empty) when the value is absent
  // or null, and also, with an error log naming the field, when it is of another kind or
  // its reference does not resolve.
  std::string AsString(std::string fallback = {}) const;
  double AsNumber(double fallback = 0) const;
  std::int64_t AsInteger(std::int64_t fallback = 0) const;
  bool AsBool(bool fallback = false) const;
  GameObject* AsObject() const;                    // {"object": ...}
  Component* AsComponent() const;                  // {"object": ..., "component": ...}
  template <class T>
  T* AsComponent() const { return dynamic_cast<T*>(AsComponent()); }
  std::optional<std::string> AsText() const;       // {"text": name}: the resource's text
  std::vector<FieldValue> AsList() const;          // [...]
  const nlohmann::json* raw() const { return value_; }
  const std::string& where() const { return where_; }

 private:
  void Complain(const char* expected) const;
  const nlohmann::json* value_;
  const SceneBuild* build_;
  std::string where_;  // "object \"Main\", component \"Exclude.Main\", field \"x\""
};

// The fields of one component in scene.json.
class Fields {
 public:
  Fields(const nlohmann::json* fields, const SceneBuild* build, std::string where)
      : fields_(fields), build_(build), where_(std::move(where)) {}
  bool Has(std::string_view name) const;
  FieldValue operator[](std::string_view name) const;
  // Names present in the file (a component may warn about ones it does not know).
  std::vector<std::string> Names() const;

 private:
  const nlohmann::json* fields_;
  const SceneBuild* build_;
  std::string where_;
};

// Component types by name, so a scene file (and AddComponent(typeName)) can create them.
// Register at start-up on the main thread (Vorn::Host::Install does it for the host).
class ComponentFactory {
 public:
  using Create = std::function<Component*(GameObject& owner)>;
  using Apply = std::function<void(Component& component, const Fields& fields)>;
  using IsA = bool (*)(const Component& component);

  // Registers T (default-constructible) under `typeName`; `apply` reads its fields.
  template <class T>
  static void Register(std::string typeName, std::function<void(T&, const Fields&)> apply = {}) {
    RegisterType(std::move(typeName), typeid(T),
                 [](GameObject& owner) -> Component* { return owner.AddComponent<T>(); },
                 apply ? Apply([apply](Component& c, const Fields& f) { apply(static_cast<T&>(c), f); })
                       : Apply{},
                 [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; });
  }
  static void RegisterType(std::string typeName, std::type_index type, Create create, Apply apply,
                           IsA isA);
  static bool IsRegistered(std::string_view typeName);
  // The registered name an unknown `typeName` most likely meant ("Vorn.LuaMono" for
  // "LuaMono" or "Vorn.LuaMon"), or "" when none is close.
  static std::string NearestRegistered(std::string_view typeName);
  static void Unregister(std::string_view typeName);

  // The registered name of the component's exact type, or "".
  static std::string_view TypeNameOf(const Component& component);
  static bool Matches(const Component& component, std::string_view typeName);
  // Creates on `owner` (lifecycle as AddComponent); nullptr for an unknown type.
  static Component* CreateOn(GameObject& owner, std::string_view typeName);
  static void ApplyFields(Component& component, std::string_view typeName, const Fields& fields);
};

namespace Scene {

// Builds a scene from a scene.json text / file into the current Player's scene, adding to
// what is there. Returns false (with an error log) when the text is not a scene at all.
bool LoadText(std::string_view json, std::string_view origin = "scene.json");
bool LoadFile(const std::filesystem::path& file);
// Data/scene.json of the configured app folder.
bool LoadFirstScene();

// Scene change: at the start of the next frame, destroys every object not marked
// DontDestroyOnLoad, then loads `file`.
void RequestChange(std::filesystem::path file);

}  // namespace Scene
}  // namespace Engine
