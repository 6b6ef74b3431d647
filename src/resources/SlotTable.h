#pragma once
// A table of bundle slots keyed by the 32-bit name hash that keeps insertion order, so the
// per-step passes walk the waiting and loading tables first come, first served.
// Main thread only.
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

namespace Vorn {

struct AssetBundleSlot;
using AssetBundleSlotPtr = std::shared_ptr<AssetBundleSlot>;

class SlotTable {
 public:
  using Key = std::int32_t;
  using const_iterator = std::list<AssetBundleSlotPtr>::const_iterator;

  // The slot under key, or nullptr.
  AssetBundleSlotPtr Find(Key key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : *it->second;
  }
  bool Contains(Key key) const { return index_.count(key) != 0; }
  // Whether this very slot (not just another slot with its key) is in the table.
  bool Holds(const AssetBundleSlotPtr& slot) const;

  // Adds the slot under key, replacing whatever slot held that key before.
  void Put(Key key, AssetBundleSlotPtr slot);
  // Removes this slot; a different slot under the same key stays.
  bool Remove(const AssetBundleSlotPtr& slot);

  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  const_iterator begin() const { return order_.begin(); }
  const_iterator end() const { return order_.end(); }

 private:
  std::list<AssetBundleSlotPtr> order_;
  std::unordered_map<Key, std::list<AssetBundleSlotPtr>::iterator> index_;
};

}  // namespace Vorn
