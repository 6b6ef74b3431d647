/*
 * Carries text messages from other threads to named objects on the main thread. SendMessage
 * appends to a locked queue, and DeliverMessages, run once in each frame, swaps that queue for an
 * empty one and delivers outside the lock, so handlers can send again. A message without a target
 * or receiver is logged and dropped.
 */
#include "engine/Messages.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "World.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace Engine {

namespace {

struct Message {
  std::string object;
  std::string method;
  std::string text;
};

struct MessageQueue {
  std::mutex mutex;
  std::vector<Message> pending;  // guarded by mutex
  std::atomic<bool> any{false};  // a hint that lets an idle frame skip the lock
  std::vector<Message> draining;  // main thread
};

MessageQueue& queue() {
  static MessageQueue q;
  return q;
}

void Deliver(const Message& message) {
  Ref<GameObject> target = GameObject::Find(message.object);
  if (!target) {
    Debug::LogWarning(fmt::format("SendMessage: no active object named \"{}\" for \"{}\"", message.object, message.method));
    return;
  }
  bool handled = false;
  // target is tested each round because a receiver may destroy the object or its components.
  for (std::size_t i = 0; target && i < target->components().size(); ++i) {
    // The call stands before handled in the expression, so later components get the message even
    // after one has taken it.
    handled = target->components()[i]->ReceiveMessage(message.method, message.text) || handled;
  }
  if (!handled) {
    Debug::LogWarning(fmt::format("SendMessage: \"{}\" has no receiver on \"{}\"", message.method, message.object));
  }
}

}  // namespace

void SendMessage(std::string objectName, std::string method, std::string text) {
  MessageQueue& q = queue();
  std::lock_guard lock(q.mutex);
  q.pending.push_back({std::move(objectName), std::move(method), std::move(text)});
  q.any.store(true, std::memory_order_release);
}

namespace detail {

void DeliverMessages() {
  MessageQueue& q = queue();
  if (!q.any.load(std::memory_order_acquire)) return;
  {
    std::lock_guard lock(q.mutex);
    // The swap keeps the lock short and lets the two vectors reuse each other's storage.
    std::swap(q.pending, q.draining);
    q.any.store(false, std::memory_order_relaxed);
  }
  // Messages sent while these run (from handlers too) wait for the next frame.
  for (const Message& message : q.draining) Deliver(message);
  q.draining.clear();
}

// The Player constructor calls this, so messages sent before it don't reach the new world.
void ClearMessages() {
  MessageQueue& q = queue();
  std::lock_guard lock(q.mutex);
  q.pending.clear();
  q.any.store(false, std::memory_order_relaxed);
}

}  // namespace detail
}  // namespace Engine
