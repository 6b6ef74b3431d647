/*
 * Reads a JSON list of named bundles and their dependencies, writes it back, and answers questions
 * about the dependency graph. Entries sit in entries_ in insertion order, while index_ maps each
 * name to its position there; Add is where both change, and lookups go through index_.
 * Dependencies are stored as plain names and resolved only when the graph is walked, so a bundle
 * may name one that is listed later or not at all. Parsing does not look for cycles; FindCycle
 * does that separately, and the transitive walk ends even when there is one.
 */
#include "engine/BundleManifest.h"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace Engine {

namespace {

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

std::optional<BundleManifest> BundleManifest::Parse(std::string_view json, std::string* error) {
  // With exceptions off, malformed text comes back as a discarded value, so bad input is reported
  // through the return value.
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) {
    SetError(error, "manifest is not a JSON object");
    return std::nullopt;
  }
  auto bundles = doc.find("bundles");
  if (bundles == doc.end() || !bundles->is_array()) {
    SetError(error, "manifest has no \"bundles\" array");
    return std::nullopt;
  }
  BundleManifest manifest;
  for (const auto& item : *bundles) {
    auto name = item.is_object() ? item.find("name") : item.end();
    // The order of these tests matters: name is dereferenced only once it is known to differ from
    // end().
    if (!item.is_object() || name == item.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
      SetError(error, "manifest entry without a \"name\": " + item.dump());
      return std::nullopt;
    }
    std::vector<std::string> dependencies;
    if (auto deps = item.find("dependencies"); deps != item.end()) {
      if (!deps->is_array()) {
        SetError(error, "\"dependencies\" of " + name->get<std::string>() + " is not an array");
        return std::nullopt;
      }
      for (const auto& dep : *deps) {
        if (!dep.is_string() || dep.get_ref<const std::string&>().empty()) {
          SetError(error, "dependency of " + name->get<std::string>() + " is not a name: " + dep.dump());
          return std::nullopt;
        }
        const auto& depName = dep.get_ref<const std::string&>();
        // Repeats are dropped and first-seen order is kept: ["a", "b", "a"] becomes a, b.
        if (std::find(dependencies.begin(), dependencies.end(), depName) == dependencies.end()) {
          dependencies.push_back(depName);
        }
      }
    }
    // The first entry for a name wins here, whereas calling Add directly would replace its
    // dependencies. A repeated entry must still be well formed or the whole parse fails.
    if (!manifest.Contains(name->get_ref<const std::string&>())) {
      manifest.Add(name->get<std::string>(), std::move(dependencies));
    }
  }
  return manifest;
}

std::string BundleManifest::ToJson() const {
  nlohmann::ordered_json bundles = nlohmann::ordered_json::array();
  for (const auto& entry : entries_) {
    nlohmann::ordered_json item = {{"name", entry.name}};
    // Parse reads a missing key as no dependencies, so leaving it out loses nothing.
    if (!entry.dependencies.empty()) item["dependencies"] = entry.dependencies;
    bundles.push_back(std::move(item));
  }
  return nlohmann::ordered_json{{"bundles", std::move(bundles)}}.dump(2);
}

void BundleManifest::Add(std::string name, std::vector<std::string> dependencies) {
  if (auto it = index_.find(name); it != index_.end()) {
    entries_[it->second].dependencies = std::move(dependencies);
    return;
  }
  // The size before the push is the new entry's position. The name is copied here because the next
  // line moves it away.
  index_.emplace(name, entries_.size());
  entries_.push_back({std::move(name), std::move(dependencies)});
}

// The pointer leads into entries_, so don't keep it across an Add. Null means the name is unknown.
const BundleManifest::Entry* BundleManifest::Find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& entry : entries_) names.push_back(entry.name);
  return names;
}

bool BundleManifest::Contains(std::string_view name) const { return Find(name) != nullptr; }

std::vector<std::string> BundleManifest::GetDirectDependencies(std::string_view name) const {
  const Entry* entry = Find(name);
  return entry == nullptr ? std::vector<std::string>{} : entry->dependencies;
}

// Lists dependencies depth first, each before its own: with A needing B and C, and B needing D, A
// gives B, D, C. An unknown name gives an empty list.
std::vector<std::string> BundleManifest::GetAllDependencies(std::string_view name) const {
  std::vector<std::string> all;
  // Seeding with the name itself keeps it out of its own result when a cycle leads back to it.
  std::unordered_set<std::string> seen{std::string(name)};
  // Explicit stack instead of recursion: a long dependency chain must not exhaust the stack.
  std::vector<std::pair<const Entry*, std::size_t>> stack;
  if (const Entry* root = Find(name)) stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& [entry, next] = stack.back();
    if (next == entry->dependencies.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& dep = entry->dependencies[next++];
    if (!seen.insert(dep).second) continue;
    all.push_back(dep);
    // A dependency without an entry is still listed, just not expanded. Growing the stack can
    // invalidate entry and next, so neither may be used after this.
    if (const Entry* child = Find(dep)) stack.emplace_back(child, 0);
  }
  return all;
}

// Returns the first cycle found with its starting name repeated at the end, or an empty list. If A
// needs B, B needs C and C needs B, the result is B, C, B.
std::vector<std::string> BundleManifest::FindCycle() const {
  enum class Mark { None, OnPath, Done };
  std::vector<Mark> marks(entries_.size(), Mark::None);
  for (std::size_t start = 0; start < entries_.size(); ++start) {
    if (marks[start] != Mark::None) continue;
    // Depth-first walk; `path` holds the entries on the current path with their next child.
    std::vector<std::pair<std::size_t, std::size_t>> path{{start, 0}};
    marks[start] = Mark::OnPath;
    while (!path.empty()) {
      auto& [at, next] = path.back();
      const Entry& entry = entries_[at];
      if (next == entry.dependencies.size()) {
        // Everything reachable from here has been searched without finding a cycle, so later walks
        // can skip it.
        marks[at] = Mark::Done;
        path.pop_back();
        continue;
      }
      auto child = index_.find(entry.dependencies[next++]);
      if (child == index_.end()) continue;
      if (marks[child->second] == Mark::OnPath) {
        std::vector<std::string> cycle;
        // The path may lead into the cycle from outside, so the copy starts at the repeated entry
        // and leaves out what came before.
        auto from = std::find_if(path.begin(), path.end(), [&](const auto& p) { return p.first == child->second; });
        for (auto it = from; it != path.end(); ++it) cycle.push_back(entries_[it->first].name);
        cycle.push_back(entries_[child->second].name);
        return cycle;
      }
      if (marks[child->second] == Mark::None) {
        marks[child->second] = Mark::OnPath;
        path.emplace_back(child->second, 0);
      }
    }
  }
  return {};
}

}  // namespace Engine
