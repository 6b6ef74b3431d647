#pragma once
// A list of callbacks with ids. Adding or removing (even the running callback itself)
// from inside a call is safe: a call runs the callbacks present when it began, each kept
// alive while it runs; removed ones are dropped once no call is running. Calling never
// allocates. Not thread-safe: one thread (the main thread) owns a list.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Engine::detail {

void LogCallbackError(const char* what, const std::exception* error);

template <class Sig>
class CallbackList;

template <class... A>
class CallbackList<void(A...)> {
 public:
  using Fn = std::function<void(A...)>;

  explicit CallbackList(const char* what = "callback") : what_(what) {}

  std::uint64_t Add(Fn fn) {
    const std::uint64_t id = nextId_++;
    items_.push_back({id, std::make_shared<Fn>(std::move(fn))});
    return id;
  }

  void Remove(std::uint64_t id) {
    for (auto& item : items_) {
      if (item.id == id && item.fn) {
        item.fn.reset();
        ++removed_;
      }
    }
    if (depth_ == 0) Compact();
  }

  // Runs each callback; an exception one throws goes to the log and the rest still run.
  template <class... Args>
  void Call(Args&&... args) {
    ++depth_;
    const std::size_t count = items_.size();
    for (std::size_t i = 0; i < count; ++i) {
      std::shared_ptr<Fn> fn = items_[i].fn;
      if (!fn) continue;
      try {
        (*fn)(args...);
      } catch (const std::exception& e) {
        LogCallbackError(what_, &e);
      } catch (...) {
        LogCallbackError(what_, nullptr);
      }
    }
    if (--depth_ == 0) Compact();
  }

  void Clear() {
    for (auto& item : items_) item.fn.reset();
    removed_ = items_.size();
    if (depth_ == 0) Compact();
  }
  std::size_t size() const { return items_.size() - removed_; }
  bool empty() const { return size() == 0; }

 private:
  struct Item {
    std::uint64_t id;
    std::shared_ptr<Fn> fn;
  };
  void Compact() {
    if (removed_ == 0) return;
    std::erase_if(items_, [](const Item& item) { return !item.fn; });
    removed_ = 0;
  }

  const char* what_;
  std::vector<Item> items_;
  std::uint64_t nextId_ = 1;
  std::size_t removed_ = 0;
  int depth_ = 0;
};

}  // namespace Engine::detail
