/*
 * Maps type names to the functions that create components, fill their fields and test their type.
 * One table leads from a name to its functions and the other from an exact C++ type back to a
 * name; registering and unregistering keep the two in step. Looking up an unknown name gives null,
 * false or an empty view.
 */
#include <map>
#include <unordered_map>
#include <vector>

#include "World.h"
#include "engine/NearestName.h"
#include "engine/Scene.h"

namespace Engine {

namespace {

struct Registration {
  std::type_index type;
  ComponentFactory::Create create;
  ComponentFactory::Apply apply;
  ComponentFactory::IsA isA;
};

struct Registry {
  std::map<std::string, Registration, std::less<>> byName;
  std::unordered_map<std::type_index, std::string> names;
};

// Built on first use, so types may be registered from static initialisers in any order.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void ComponentFactory::RegisterType(std::string typeName, std::type_index type, Create create, Apply apply, IsA isA) {
  Registry& r = registry();
  // This copy must come before the next line moves typeName away. A type registered under two
  // names reports the later one.
  r.names[type] = typeName;
  r.byName.insert_or_assign(std::move(typeName), Registration{type, std::move(create), std::move(apply), isA});
}

bool ComponentFactory::IsRegistered(std::string_view typeName) {
  return registry().byName.find(typeName) != registry().byName.end();
}

std::string ComponentFactory::NearestRegistered(std::string_view typeName) {
  std::vector<std::string> names;
  names.reserve(registry().byName.size());
  for (const auto& entry : registry().byName) names.push_back(entry.first);
  return NearestName(typeName, names);
}

void ComponentFactory::Unregister(std::string_view typeName) {
  Registry& r = registry();
  auto it = r.byName.find(typeName);
  if (it == r.byName.end()) return;
  auto name = r.names.find(it->second.type);
  // The type may have been registered again under another name. After "A" and then "B" for one
  // type, removing "A" leaves the entry for "B" in place.
  if (name != r.names.end() && name->second == typeName) r.names.erase(name);
  r.byName.erase(it);
}

std::string_view ComponentFactory::TypeNameOf(const Component& component) {
  const auto& names = registry().names;
  // typeid gives the dynamic type, so an unregistered subclass of a registered type has no name
  // here.
  auto it = names.find(std::type_index(typeid(component)));
  return it == names.end() ? std::string_view{} : std::string_view(it->second);
}

bool ComponentFactory::Matches(const Component& component, std::string_view typeName) {
  const auto& byName = registry().byName;
  auto it = byName.find(typeName);
  return it != byName.end() && it->second.isA(component);
}

Component* ComponentFactory::CreateOn(GameObject& owner, std::string_view typeName) {
  const auto& byName = registry().byName;
  auto it = byName.find(typeName);
  if (it == byName.end()) return nullptr;
  return it->second.create(owner);
}

void ComponentFactory::ApplyFields(Component& component, std::string_view typeName, const Fields& fields) {
  const auto& byName = registry().byName;
  auto it = byName.find(typeName);
  if (it == byName.end() || !it->second.apply) return;
  // A copy: the apply function may register further types.
  Apply apply = it->second.apply;
  detail::Guarded("component fields", [&] { apply(component, fields); });
}

}  // namespace Engine
