#include "engine/Component.h"

#include <algorithm>

#include "World.h"
#include "engine/GameObject.h"

namespace Engine {

Component::~Component() = default;

const std::string& Component::name() const {
  // The function returns a reference, so the empty name for a detached component must outlive the
  // call.
  static const std::string none;
  return gameObject_ ? gameObject_->name() : none;
}

void Component::OnMessage(std::string method, MessageHandler handler) {
  if (!handlers_) handlers_ = std::make_unique<Handlers>();
  for (auto& [name, existing] : *handlers_) {
    if (name == method) {
      existing = std::move(handler);
      return;
    }
  }
  handlers_->emplace_back(std::move(method), std::move(handler));
}

void Component::RemoveMessageHandler(std::string_view method) {
  if (handlers_) std::erase_if(*handlers_, [&](const auto& h) { return h.first == method; });
}

bool Component::ReceiveMessage(std::string_view method, const std::string& text) {
  if (!handlers_) return false;
  for (const auto& [name, handler] : *handlers_) {
    if (name == method && handler) {
      // A copy: the handler may replace or remove itself while it runs.
      MessageHandler run = handler;
      detail::Guarded("message handler", [&] { run(text); });
      return true;
    }
  }
  return false;
}

}  // namespace Engine
