#pragma once
// The components of a game object, in attach order. The first one is held in the list
// itself: most objects carry one component, and theirs needs no block on the heap. From the
// second on, all of them sit in one block of their own. Indices and pointers into the list
// are those of a vector: adding or erasing may move the elements. Main thread only.
#include <cstddef>
#include <memory>
#include <vector>

namespace Engine {

class Component;

class ComponentList {
 public:
  using value_type = std::unique_ptr<Component>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  ComponentList() = default;
  ComponentList(const ComponentList&) = delete;
  ComponentList& operator=(const ComponentList&) = delete;

  std::size_t size() const { return many_ ? many_->size() : (one_ ? 1 : 0); }
  bool empty() const { return size() == 0; }

  iterator begin() { return many_ ? many_->data() : &one_; }
  iterator end() { return begin() + size(); }
  const_iterator begin() const { return many_ ? many_->data() : &one_; }
  const_iterator end() const { return begin() + size(); }

  value_type& operator[](std::size_t i) { return begin()[i]; }
  const value_type& operator[](std::size_t i) const { return begin()[i]; }

  // `component` is never null.
  void push_back(value_type component) {
    if (many_) {
      many_->push_back(std::move(component));
    } else if (!one_) {
      one_ = std::move(component);
    } else {
      auto all = std::make_unique<std::vector<value_type>>();
      all->reserve(2);
      all->push_back(std::move(one_));
      all->push_back(std::move(component));
      many_ = std::move(all);
    }
  }

  // Removes the element at `at`; the element that followed it is there afterwards.
  iterator erase(const_iterator at) {
    if (many_) {
      const auto offset = at - many_->data();
      return many_->data() + (many_->erase(many_->begin() + offset) - many_->begin());
    }
    one_.reset();
    return &one_;
  }

 private:
  value_type one_;                                  // the only element, while there is no block
  std::unique_ptr<std::vector<value_type>> many_;  // every element, once a second came
};

}  // namespace Engine
