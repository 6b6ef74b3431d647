/*
 * Creates game objects, links them into a tree and finds them by name or path. The world's list
 * owns the objects, while the parent and child links are plain pointers. activeSelf_ is an
 * object's own setting and activeInHierarchy_ the effective state, which also needs an active
 * parent; SetActive and SetParent work it out again and propagate only a real change.
 */
#include "engine/GameObject.h"

#include <algorithm>

#include <fmt/format.h>

#include "World.h"
#include "engine/Debug.h"
#include "engine/Scene.h"

namespace Engine {

namespace {

// Splits "A/B/C" at the first '/': {"A", "B/C"}.
std::pair<std::string_view, std::string_view> FirstSegment(std::string_view path) {
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

bool IsAncestorOrSelf(const GameObject* candidate, const GameObject* of) {
  for (const GameObject* g = of; g; g = g->parent()) {
    if (g == candidate) return true;
  }
  return false;
}

}  // namespace

GameObject::GameObject(std::string name) : name_(std::move(name)) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name, GameObject* parent) {
  detail::World& world = detail::RequireWorld("GameObject::Create");
  std::unique_ptr<GameObject> owned(detail_access::Construct(std::move(name)));
  GameObject* object = owned.get();
  // Taken before the push, so it equals the index the object gets in world.objects.
  object->slot_ = world.objects.size();
  object->activeInHierarchy_ = true;
  world.objects.push_back(std::move(owned));
  // Comes last because SetParent compares against activeInHierarchy_: under an inactive parent it
  // turns the new object off again.
  if (parent) object->SetParent(parent);
  return object;
}

// "B" matches any active object, "/B" only a root, and "A/B" starts at a root with or without the
// leading slash. Inactive matches are passed over.
GameObject* GameObject::Find(std::string_view name) {
  detail::World* world = detail::CurrentWorld();
  if (!world || name.empty()) return nullptr;
  const bool rooted = name.front() == '/';
  if (rooted) name.remove_prefix(1);
  if (name.find('/') != std::string_view::npos) {
    auto [rootName, rest] = FirstSegment(name);
    for (const auto& object : world->objects) {
      if (!object || object->parent_ || object->name_ != rootName) continue;
      GameObject* found = object->FindChild(rest);
      if (found && found->activeInHierarchy_) return found;
    }
    return nullptr;
  }
  for (const auto& object : world->objects) {
    if (object && object->activeInHierarchy_ && object->name_ == name && (!rooted || !object->parent_)) {
      return object.get();
    }
  }
  return nullptr;
}

// Tries each child with a matching name, so if the first "A" has no "B" below it, "A/B" can still
// be found under a second "A". Inactive children count too, and "A/" finds the same child as "A".
GameObject* GameObject::FindChild(std::string_view path) const {
  auto [head, rest] = FirstSegment(path);
  for (GameObject* child : children_) {
    if (child->name_ != head) continue;
    if (rest.empty()) return child;
    if (GameObject* found = child->FindChild(rest)) return found;
  }
  return nullptr;
}

void GameObject::SetActive(bool active) {
  activeSelf_ = active;
  const bool shouldBe = active && (!parent_ || parent_->activeInHierarchy_);
  if (shouldBe != activeInHierarchy_) detail_access::PropagateActive(*this, shouldBe);
}

void GameObject::SetParent(GameObject* parent) {
  if (parent == parent_) return;
  // A cycle would make the walks up the parent links endless, so the new parent must not lie below
  // this object.
  if (parent && (!parent->liveness()->target || IsAncestorOrSelf(this, parent))) {
    Debug::LogError(fmt::format("SetParent: \"{}\" cannot go under \"{}\" (destroyed, itself or its own child)",
                                name_, parent->name_));
    return;
  }
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  const bool shouldBe = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
  if (shouldBe != activeInHierarchy_) detail_access::PropagateActive(*this, shouldBe);
}

Component* GameObject::AddComponent(std::string_view typeName) {
  Component* created = ComponentFactory::CreateOn(*this, typeName);
  if (!created) {
    Debug::LogError(fmt::format("AddComponent: no component type \"{}\" is registered (object \"{}\")", typeName, name_));
  }
  return created;
}

Component* GameObject::GetComponent(std::string_view typeName) const {
  for (const auto& c : components_) {
    if (ComponentFactory::Matches(*c, typeName)) return c.get();
  }
  return nullptr;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  detail_access::Attach(*this, std::move(component));
}

// Accepts a game object or a component. The mark goes on the root of the tree, whichever object in
// it was passed.
void DontDestroyOnLoad(Object* target) {
  GameObject* object = dynamic_cast<GameObject*>(target);
  if (!object) {
    if (auto* component = dynamic_cast<Component*>(target)) object = component->gameObject();
  }
  if (!object) return;
  while (object->parent()) object = object->parent();
  object->dontDestroyOnLoad_ = true;
}

}  // namespace Engine
