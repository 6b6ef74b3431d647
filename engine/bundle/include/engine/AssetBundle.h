#pragma once
// Bundles: a bundle is a zip archive of named assets. It is loaded from a file at once
// (AssetBundle::LoadFromFile) or on a bundle worker thread (AssetBundle::LoadFromFileAsync,
// polled through its request). A missing or damaged archive loads as nullptr, never as a throw.
//
// Threads: a bundle and the assets loaded from it belong to the main thread once they are
// handed over. Only the opening of the archive runs on a worker; its request publishes the
// result with a release store of the done flag, read with an acquire load.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace Engine {

class BundleManifest;

// One object loaded from a bundle: the asset's name and bytes. Unloading its bundle together
// with its objects empties it: isLoaded() turns false and bytes() becomes empty, so whoever
// still holds it (a script, an audio clip maker) sees a released object instead of stale data.
class BundleAsset {
 public:
  BundleAsset(std::string name, std::vector<std::uint8_t> bytes);

  const std::string& name() const { return name_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
  bool isLoaded() const { return loaded_; }

 private:
  friend class AssetBundle;
  void Release();

  std::string name_;
  std::vector<std::uint8_t> bytes_;
  bool loaded_ = true;
};

class BundleLoadRequest;

class AssetBundle {
 public:
  // Opens the archive and reads its index. nullptr when the file is missing, is not an
  // archive or fails the archive's consistency checks. A jar:file://PATH!/MEMBER path
  // (JarUrl.h) opens a bundle that is a member of a package, without extracting it.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);

  // Queues the load on a bundle worker. nullptr only when there is nothing to load (an empty
  // path); a missing or damaged file gives a request whose result is nullptr.
  static std::shared_ptr<BundleLoadRequest> LoadFromFileAsync(const std::string& path);

  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  // The file name of the archive (the last part of its path).
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  // False once the bundle has been unloaded; every load then gives nothing.
  bool isLoaded() const { return archive_ != nullptr; }

  bool Contains(std::string_view assetName) const;
  std::vector<std::string> GetAllAssetNames() const;  // in archive order

  // Loads an asset by name. Loading the same name again returns the same object. nullptr
  // when the asset is absent, cannot be read (a damaged entry) or the bundle is unloaded.
  std::shared_ptr<BundleAsset> LoadAsset(std::string_view assetName);
  std::optional<std::string> LoadText(std::string_view assetName);
  std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view assetName);

  // The dependency manifest stored in a main bundle under BundleManifest::AssetName.
  // std::nullopt when the bundle holds none or it does not parse.
  std::optional<BundleManifest> LoadManifest();

  // Closes the archive. With unloadAllLoadedObjects every asset loaded from it is released
  // too; without, the assets stay usable by whoever holds them.
  void Unload(bool unloadAllLoadedObjects);

  std::size_t loadedAssetCount() const { return loadedAssets_.size(); }

 private:
  AssetBundle(std::string path, zip* archive);

  std::string path_;
  std::string name_;
  zip* archive_;
  zip* package_ = nullptr;  // the package this bundle is a member of, read in place; or null
  std::unordered_map<std::string, std::uint64_t> index_;  // asset name -> entry index
  std::vector<std::string> names_;                        // archive order
  std::unordered_map<std::string, std::shared_ptr<BundleAsset>> loadedAssets_;
};

// A background load. isDone() is an acquire load of the done flag; assetBundle() returns the
// result, and when the load is not done yet it completes it at once on the calling thread
// (taking it over if no worker has started it, otherwise waiting for the worker).
class BundleLoadRequest {
 public:
  bool isDone() const;
  float progress() const { return isDone() ? 1.0f : 0.0f; }
  const std::string& path() const;
  std::shared_ptr<AssetBundle> assetBundle();

  struct State;
  explicit BundleLoadRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Engine
