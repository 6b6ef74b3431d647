#pragma once
// Component: something attached to a GameObject. Engine messages (Messages.h) reach the
// handlers that a component registers by method name. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Object.h"

namespace Engine {

class GameObject;

using MessageHandler = std::function<void(const std::string& text)>;

class Component : public Object {
 public:
  ~Component() override;

  // The object this component is attached to; set before Awake (not in the constructor).
  GameObject* gameObject() const { return gameObject_; }
  // The name of its object.
  const std::string& name() const;

  template <class T>
  T* GetComponent() const;

  // Registers (or replaces) the handler for engine messages to `method` on this object.
  void OnMessage(std::string method, MessageHandler handler);
  void RemoveMessageHandler(std::string_view method);
  // Runs the handler for `method`; false when there is none.
  bool ReceiveMessage(std::string_view method, const std::string& text);

 protected:
  Component() = default;

 private:
  friend class GameObject;
  friend struct detail_access;
  using Handlers = std::vector<std::pair<std::string, MessageHandler>>;
  GameObject* gameObject_ = nullptr;
  // Made by the first OnMessage: most components never register a handler.
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace Engine

// GetComponent<T> is defined in GameObject.h, which every user of a component includes.
#include "engine/GameObject.h"
