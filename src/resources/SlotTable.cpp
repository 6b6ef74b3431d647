/*
 * Keeps a list of slots in insertion order and a hash index of iterators into it in step, so
 * lookup and removal need no walk.
 */
#include "resources/SlotTable.h"

#include "resources/ResourcesManager.h"

namespace Vorn {

bool SlotTable::Holds(const AssetBundleSlotPtr& slot) const {
  auto it = index_.find(slot->hashCode);
  return it != index_.end() && *it->second == slot;
}

void SlotTable::Put(Key key, AssetBundleSlotPtr slot) {
  // The replacement does not inherit the old slot's place; it joins at the end.
  if (auto it = index_.find(key); it != index_.end()) {
    order_.erase(it->second);
    index_.erase(it);
  }
  order_.push_back(std::move(slot));
  index_.emplace(key, std::prev(order_.end()));
}

bool SlotTable::Remove(const AssetBundleSlotPtr& slot) {
  auto it = index_.find(slot->hashCode);
  if (it == index_.end() || *it->second != slot) return false;
  order_.erase(it->second);
  index_.erase(it);
  return true;
}

}  // namespace Vorn
