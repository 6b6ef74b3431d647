// The manifest table (an index of hashes over shared records) and the comparisons the
// checks make between tables.
#include "hotupdate/files/VersionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "hotupdate/files/SystemPages.h"

namespace Vorn::Exclude {

std::uint32_t ManifestTable::Hash(std::string_view key) {
  // Eight bytes at a time, each word mixed in by a multiplication, and a final mix so that
  // names differing in one digit spread over the whole table.
  auto mix = [](std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 32);
  };
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + i, 8);
    h = mix(h, word);
  }
  if (i < key.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + i, key.size() - i);
    h = mix(h, word);
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

ManifestTable::Slot& ManifestTable::Probe(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.index == 0) return slot;
    if (slot.hash == hash && entries_[slot.index - 1]->fileName == key) return slot;
  }
}

void ManifestTable::Prefetch(std::uint32_t hash) const {
  __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
}

void ManifestTable::Rebuild(std::size_t capacity) {
  std::size_t size = 16;
  while (size < capacity * 2) size *= 2;
  // Every entry has a slot, and the slot holds its hash: the entries are not read again.
  const auto old = std::exchange(slots_, std::vector<Slot, PageAllocator<Slot>>(size));
  const std::size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.index == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void ManifestTable::Insert(StreamingNMSPtr entry, std::uint32_t hash, Slot& slot) {
  slot = {hash, static_cast<std::uint32_t>(entries_.size() + 1)};
  entries_.push_back(std::move(entry));
}

bool ManifestTable::Add(StreamingNMSPtr entry) {
  if (!entry || entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return false;
  if ((entries_.size() + 1) * 2 > slots_.size()) Rebuild(std::max<std::size_t>(entries_.size() + 1, entries_.capacity()));
  const std::uint32_t hash = Hash(entry->fileName);
  Slot& slot = Probe(entry->fileName, hash);
  if (slot.index != 0) return false;
  Insert(std::move(entry), hash, slot);
  return true;
}

bool ManifestTable::Replace(StreamingNMSPtr entry) {
  if (!entry || slots_.empty()) return false;
  const Slot& slot = Probe(entry->fileName, Hash(entry->fileName));
  if (slot.index == 0) return false;
  entries_[slot.index - 1] = std::move(entry);
  return true;
}

StreamingNMS* ManifestTable::Find(std::string_view fileName) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = Probe(fileName, Hash(fileName));
  return slot.index == 0 ? nullptr : entries_[slot.index - 1].get();
}

StreamingNMSPtr ManifestTable::FindShared(std::string_view fileName) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = Probe(fileName, Hash(fileName));
  return slot.index == 0 ? nullptr : entries_[slot.index - 1];
}

StreamingNMS* ManifestTable::FindNear(std::string_view fileName, std::size_t& hint) const {
  if (hint < entries_.size() && entries_[hint]->fileName == fileName) return entries_[hint++].get();
  if (slots_.empty()) return nullptr;
  const Slot& slot = Probe(fileName, Hash(fileName));
  if (slot.index == 0) return nullptr;
  hint = slot.index;
  return entries_[slot.index - 1].get();
}

void ManifestTable::clear() {
  slots_.clear();
  entries_.clear();
}

void ManifestTable::reserve(std::size_t n) {
  entries_.reserve(n);
  if (n * 2 > slots_.size()) Rebuild(n);
}

// The comparisons below run on a worker after the tables are read. Their lists of names are
// sized once and their working sets come from system pages: lists grown by doubling and a
// node for every name would leave the worker's heap holding that memory after the check.

std::vector<std::string> DifferingNames(const ManifestTable& outer, const ManifestTable& inner) {
  std::vector<const StreamingNMS*, PageAllocator<const StreamingNMS*>> differing;
  std::size_t hint = 0;
  for (const auto& entry : outer) {
    const StreamingNMS* innerEntry = inner.FindNear(entry->fileName, hint);
    if (innerEntry && (innerEntry == entry.get() || innerEntry->md5 == entry->md5)) continue;
    differing.push_back(entry.get());
  }
  std::vector<std::string> names;
  names.reserve(differing.size());
  for (const StreamingNMS* entry : differing) names.push_back(entry->fileName);
  return names;
}

std::vector<std::string> Unlisted(std::vector<std::string> names, const std::vector<std::string>& listed) {
  // An open-addressing set of the names seen. It points at the names where they lie, so
  // they move out only once it is done.
  std::size_t size = 16;
  while (size < (listed.size() + names.size()) * 2) size *= 2;
  std::vector<const std::string*, PageAllocator<const std::string*>> seen(size, nullptr);
  const std::size_t mask = size - 1;
  auto firstTime = [&](const std::string& name) {
    for (std::size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
      if (!seen[i]) {
        seen[i] = &name;
        return true;
      }
      if (*seen[i] == name) return false;
    }
  };
  for (const auto& name : listed) firstTime(name);
  std::vector<bool> keep(names.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) kept += (keep[i] = firstTime(names[i])) ? 1 : 0;
  std::vector<std::string> unlisted;
  unlisted.reserve(kept);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (keep[i]) unlisted.push_back(std::move(names[i]));
  }
  return unlisted;
}

std::vector<std::string> NamesToList(const ManifestTable& outer, const ManifestTable& inner,
                                     const std::vector<std::string>& listed) {
  return Unlisted(DifferingNames(outer, inner), listed);
}

std::vector<StreamingNMSPtr> EntriesToDownload(const ManifestTable& server, const ManifestTable& outer,
                                               const ManifestTable& inner) {
  std::vector<StreamingNMSPtr> entries;
  std::size_t outerHint = 0;
  std::size_t innerHint = 0;
  for (const auto& entry : server) {
    if (const auto* outerEntry = outer.FindNear(entry->fileName, outerHint)) {
      if (outerEntry->md5 == entry->md5) continue;
    } else if (const auto* innerEntry = inner.FindNear(entry->fileName, innerHint)) {
      if (innerEntry->md5 == entry->md5) continue;
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace Vorn::Exclude
