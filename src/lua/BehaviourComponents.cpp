/*
 * Turns the fields of a scene entry into the settings of the two Lua behaviour components. Each
 * Apply function is registered with the component factory under its type name; it first warns
 * about field names it does not know, then copies over the fields that are present, so a missing
 * field leaves the component's own value standing. References to scene objects go through
 * ReadInjections and ReadTableMono, which drop an entry they cannot use and let the rest of the
 * list go on.
 */
#include "lua/BehaviourComponents.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/Debug.h"
#include "engine/Scene.h"
#include "lua/LuaMono.h"
#include "lua/TableMono.h"

namespace Vorn {
namespace {

using Engine::ComponentFactory;
using Engine::FieldValue;
using Engine::Fields;

constexpr std::string_view kLuaMono = "Vorn.LuaMono";
constexpr std::string_view kTableMono = "Vorn.Exclude.TableMono";

void WarnUnknownFields(const Fields& fields, std::initializer_list<std::string_view> known, std::string_view type) {
  for (const std::string& name : fields.Names()) {
    bool found = false;
    for (std::string_view k : known) found = found || k == name;
    if (!found) Engine::Debug::LogWarning(std::string(type) + ": unknown field \"" + name + "\" ignored");
  }
}

void ReadBool(const Fields& fields, std::string_view name, bool& into) {
  // The present value is passed along as AsBool's argument, and an absent field leaves it
  // untouched.
  if (fields.Has(name)) into = fields[name].AsBool(into);
}

void ReadString(const Fields& fields, std::string_view name, std::string& into) {
  if (fields.Has(name)) into = fields[name].AsString(into);
}

// [{"name": ..., "object": ...}, ...]: entries in file order; a bad entry is logged and
// left out, an entry without "object" is kept with its value unset.
std::vector<Exclude::Injection> ReadInjections(const FieldValue& list) {
  std::vector<Exclude::Injection> injections;
  for (const FieldValue& item : list.AsList()) {
    const nlohmann::json* raw = item.raw();
    // The order matters: raw may be null, contains needs an object, and operator[] on a const json
    // must not be asked for a missing key.
    if (!raw || !raw->is_object() || !raw->contains("name") || !(*raw)["name"].is_string()) {
      Engine::Debug::LogError(item.where() + ": expected {\"name\": text, \"object\": id or name}; skipped");
      continue;
    }
    Exclude::Injection injection;
    injection.name = (*raw)["name"].get<std::string>();
    if (raw->contains("object")) injection.value = item.AsObject();
    injections.push_back(std::move(injection));
  }
  return injections;
}

// The TableMono a tableArray entry names: the given component, or the object's first one.
Exclude::TableMono* ReadTableMono(const FieldValue& item) {
  const nlohmann::json* raw = item.raw();
  // Only an object without "component" is resolved through its scene object; any other form goes
  // to AsComponent below.
  if (raw && raw->is_object() && !raw->contains("component")) {
    Engine::GameObject* object = item.AsObject();
    if (!object) return nullptr;
    auto* group = object->GetComponent<Exclude::TableMono>();
    if (!group) Engine::Debug::LogError(item.where() + ": object \"" + object->name() + "\" has no TableMono");
    return group;
  }
  Engine::Component* component = item.AsComponent();
  // A null component casts to null as well, so the test below reports a wrong type but not a
  // reference that resolved to nothing.
  auto* group = dynamic_cast<Exclude::TableMono*>(component);
  if (component && !group) Engine::Debug::LogError(item.where() + ": the component is not a TableMono");
  return group;
}

void ApplyLuaMono(LuaMono& mono, const Fields& fields) {
  WarnUnknownFields(fields,
                    {"luaAsset", "sLaunchFuncName", "bAwake", "bStart", "bDisable", "injectionArray", "tableArray",
                     "bUpdateState", "bFixedUpdateState", "bLatedUpdateState"},
                    kLuaMono);
  if (fields.Has("luaAsset")) {
    const FieldValue asset = fields["luaAsset"];
    if (auto text = asset.AsText()) {
      // AsText gives the contents, so the resource's name is taken from the raw JSON: { "text":
      // "Login" } is stored under the name Login. Without a text the earlier luaAsset stays.
      mono.Setup().luaAsset = LuaMono::TextResource{(*asset.raw())["text"].get<std::string>(), std::move(*text)};
    }
  }
  // Tested here as well as in ReadString, because the argument mono.Setup() would be evaluated
  // even for an absent field.
  if (fields.Has("sLaunchFuncName")) ReadString(fields, "sLaunchFuncName", mono.Setup().sLaunchFuncName);
  ReadBool(fields, "bAwake", mono.bAwake);
  ReadBool(fields, "bStart", mono.bStart);
  ReadBool(fields, "bDisable", mono.bDisable);
  ReadBool(fields, "bUpdateState", mono.bUpdateState);
  ReadBool(fields, "bFixedUpdateState", mono.bFixedUpdateState);
  ReadBool(fields, "bLatedUpdateState", mono.bLatedUpdateState);
  if (fields.Has("injectionArray")) mono.Setup().injectionArray = ReadInjections(fields["injectionArray"]);
  if (fields.Has("tableArray")) {
    auto& tableArray = mono.Setup().tableArray;
    // A list in the scene replaces the earlier one instead of adding to it; an empty list leaves
    // none.
    tableArray.clear();
    for (const FieldValue& item : fields["tableArray"].AsList()) {
      if (Exclude::TableMono* group = ReadTableMono(item)) tableArray.emplace_back(group);
    }
  }
}

void ApplyTableMono(Exclude::TableMono& group, const Fields& fields) {
  WarnUnknownFields(fields, {"tableName", "InjArray"}, kTableMono);
  ReadString(fields, "tableName", group.tableName);
  if (fields.Has("InjArray")) group.InjArray = ReadInjections(fields["InjArray"]);
}

}  // namespace

void RegisterBehaviourComponents() {
  // Each type is tested by itself, so one that is already registered does not keep the other from
  // being added.
  if (!ComponentFactory::IsRegistered(kLuaMono)) {
    ComponentFactory::Register<LuaMono>(std::string(kLuaMono), ApplyLuaMono);
  }
  if (!ComponentFactory::IsRegistered(kTableMono)) {
    ComponentFactory::Register<Exclude::TableMono>(std::string(kTableMono), ApplyTableMono);
  }
}

}  // namespace Vorn
