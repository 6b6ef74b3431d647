#pragma once
// GameObject: a named scene object with an active flag, a parent, children and components.
// All members are for the main thread only, and need a live Player (Player.h) whose scene
// the object belongs to.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/ComponentList.h"
#include "engine/Object.h"
#include "engine/Ref.h"

namespace Engine {

class Behaviour;
namespace detail {
template <class T>
void AdoptPerFrameCalls(T& behaviour);  // Behaviour.h
}

class GameObject final : public Object {
 public:
  // Creates an active object in the current scene, under `parent` when given.
  static GameObject* Create(std::string name, GameObject* parent = nullptr);

  // The first active object (in creation order) named `name`; a path "A/B/C" walks down
  // from a root named "A" through children. nullptr when there is none.
  static GameObject* Find(std::string_view name);

  ~GameObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Activating runs Awake (first time) and OnEnable on the components of this object and of
  // its children that become active in the hierarchy; deactivating runs OnDisable and stops
  // their routines for good.
  void SetActive(bool active);
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }

  // nullptr makes it a root object. Refused (with an error log) when it would make a cycle.
  void SetParent(GameObject* parent);
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  // The direct child named `name` (or a path "B/C" below this object), active or not.
  GameObject* FindChild(std::string_view name) const;

  // Constructs T(args...) on this object. When the object is active in the hierarchy,
  // Awake and OnEnable run before this returns; Start runs before its first Update.
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent<T>: T must derive from Engine::Component");
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* component = owned.get();
    if constexpr (std::is_base_of_v<Behaviour, T>) detail::AdoptPerFrameCalls(*component);
    Attach(std::move(owned));
    return component;
  }
  // Through the component factory (Scene.h); nullptr with an error log for an unknown type.
  Component* AddComponent(std::string_view typeName);

  // The first component of type T (or derived from it), or nullptr.
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_) {
      if (auto* typed = dynamic_cast<T*>(c.get())) return typed;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> found;
    for (const auto& c : components_) {
      if (auto* typed = dynamic_cast<T*>(c.get())) found.push_back(typed);
    }
    return found;
  }
  // The first component registered with the factory under `typeName`, or nullptr.
  Component* GetComponent(std::string_view typeName) const;
  const ComponentList& components() const { return components_; }

  // Marked objects (and their children) survive a scene change.
  bool dontDestroyOnLoad() const { return dontDestroyOnLoad_; }

 private:
  friend void DontDestroyOnLoad(Object* target);
  friend struct detail_access;
  explicit GameObject(std::string name);
  void Attach(std::unique_ptr<Component> component);

  std::string name_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool dontDestroyOnLoad_ = false;
  std::size_t slot_ = 0;  // index in the scene's object list
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  ComponentList components_;
};

// Marks the root of `target` (a game object or a component's object) to survive scene
// changes.
void DontDestroyOnLoad(Object* target);

template <class T>
T* Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

}  // namespace Engine
