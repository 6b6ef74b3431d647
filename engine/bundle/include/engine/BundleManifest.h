#pragma once
// The dependency manifest of a set of bundles. The main bundle stores it as a JSON asset
// named BundleManifest::AssetName:
//   {"bundles": [{"name": "ui.ab", "dependencies": ["common.ab"]}, {"name": "common.ab"}]}
// Bundles keep the order in which they were listed; "dependencies" are the direct ones.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Engine {

class BundleManifest {
 public:
  static constexpr std::string_view AssetName = "BundleManifest";

  // std::nullopt (and the reason in *error) when the text is not a manifest. A bundle
  // listed twice keeps its first entry; a dependency listed twice counts once.
  static std::optional<BundleManifest> Parse(std::string_view json, std::string* error = nullptr);
  std::string ToJson() const;

  // Adds a bundle (or replaces the dependencies of one already listed).
  void Add(std::string name, std::vector<std::string> dependencies);

  std::vector<std::string> GetAllAssetBundles() const;
  bool Contains(std::string_view name) const;
  std::vector<std::string> GetDirectDependencies(std::string_view name) const;
  // Every bundle that name needs, directly or through others: depth first, each dependency
  // before the dependencies it brings, each name once, never the name itself. Safe on a
  // manifest with cycles (it stops where it has been).
  std::vector<std::string> GetAllDependencies(std::string_view name) const;

  // The first dependency cycle found, as a path that starts and ends with the same name
  // ("a.ab", "b.ab", "a.ab"); empty when there is none. Dependencies on unlisted names
  // are not followed.
  std::vector<std::string> FindCycle() const;

 private:
  struct Entry {
    std::string name;
    std::vector<std::string> dependencies;
  };
  const Entry* Find(std::string_view name) const;

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // name -> position in entries_
};

}  // namespace Engine
