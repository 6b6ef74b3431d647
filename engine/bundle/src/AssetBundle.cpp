/*
 * Opens zip archives as asset bundles and hands out their entries as shared in-memory assets.
 * LoadFromFile opens either a plain archive or one that sits inside a package, and the constructor
 * then indexes the entry names without reading any data. LoadAsset inflates an entry on first
 * request and caches it; the text, bytes and manifest loaders all go through it. Unload and the
 * destructor close the bundle's archive before the package it may be reading from.
 */
#include "engine/AssetBundle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zip.h>

#include "engine/BundleManifest.h"
#include "engine/JarUrl.h"

namespace Engine {

namespace {

// Reads one entry whole. std::nullopt when the entry cannot be opened, its data is damaged
// (libzip checks the CRC when the last byte has been read), or it declares or inflates to
// more than `limit` bytes.
std::optional<std::vector<std::uint8_t>> ReadEntry(zip_t* archive, std::uint64_t index,
                                                   std::uint64_t limit = JarUrl::kBundleLimit) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return std::nullopt;
  // Turns an oversized entry away before anything is inflated; the check in the read loop covers a
  // size that is absent or understated.
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limit) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  // The size comes from the archive, which may lie: reserve a bounded amount and grow as
  // real data arrives.
  constexpr std::uint64_t kReserveCap = 16u << 20;
  // With a limit that allows it, an entry declaring 40 MiB reserves 16 MiB and one declaring 5 KiB
  // reserves just that.
  if ((st.valid & ZIP_STAT_SIZE) != 0) bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, kReserveCap)));
  std::uint8_t chunk[64 * 1024];
  bool ok = true;
  for (;;) {
    zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // Tested before the insert, so `bytes` never grows past `limit`; an entry of exactly `limit`
    // bytes still passes.
    if (bytes.size() + static_cast<std::uint64_t>(n) > limit) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // The loop leaves by break, not return, so that the entry is closed on failure too.
  if (zip_fclose(file) != 0) ok = false;
  // Catches data that ends early or runs on: 90 bytes read for a declared 100 is a failure.
  if ((st.valid & ZIP_STAT_SIZE) != 0 && bytes.size() != st.size) ok = false;
  if (!ok) return std::nullopt;
  return bytes;
}

// A bundle that is a member of a package (jar:file://PATH!/MEMBER), opened without taking
// the member out of the package: a stored member is read in place through a window on the
// package file, so `package` must stay open as long as the bundle; a compressed one is
// inflated into memory, the member alone.
zip_t* OpenPackagedBundle(const JarUrl::Location& location, zip_t*& package) {
  int error = 0;
  package = zip_open(location.archive.c_str(), ZIP_RDONLY, &error);
  if (package == nullptr) return nullptr;
  zip_t* archive = nullptr;
  zip_stat_t st;
  zip_stat_init(&st);
  const zip_int64_t index = zip_name_locate(package, location.member.c_str(), ZIP_FL_ENC_RAW);
  // Size and method must both be known, since they choose the branch below and set the window's
  // length. An empty member cannot be an archive.
  if (index >= 0 && zip_stat_index(package, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
      (st.valid & ZIP_STAT_SIZE) != 0 && (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.size > 0) {
    const auto entry = static_cast<zip_uint64_t>(index);
    if (st.comp_method == ZIP_CM_STORE) {
      if (zip_source_t* window = zip_source_zip(package, package, entry, 0, 0, static_cast<zip_int64_t>(st.size))) {
        zip_error_t why;
        zip_error_init(&why);
        archive = zip_open_from_source(window, ZIP_RDONLY | ZIP_CHECKCONS, &why);
        zip_error_fini(&why);
        // zip_open_from source takes over the source only when it succeeds; after a failure it is
        // still ours to free.
        if (archive == nullptr) zip_source_free(window);
      }
    } else if (auto bytes = ReadEntry(package, entry, JarUrl::LimitFor(location.member).bytes)) {
      zip_error_t why;
      zip_error_init(&why);
      // The source frees the copy with the archive.
      void* copy = std::malloc(bytes->size());
      if (copy != nullptr) {
        std::memcpy(copy, bytes->data(), bytes->size());
        if (zip_source_t* buffer = zip_source_buffer_create(copy, bytes->size(), 1, &why)) {
          archive = zip_open_from_source(buffer, ZIP_RDONLY | ZIP_CHECKCONS, &why);
          if (archive == nullptr) zip_source_free(buffer);
        } else {
          // Without a source nobody else owns the copy. Once the source exists, freeing it frees
          // the copy as well.
          std::free(copy);
        }
      }
      zip_error_fini(&why);
      // The inflated copy no longer needs the package, so it is closed whether or not the archive
      // opened. The null tells the caller there is nothing to keep open.
      zip_discard(package);
      package = nullptr;
    }
  }
  // Reached with an open package when the member is missing, unreadable or not a valid archive.
  // Only a stored member that opened leaves `package` set.
  if (archive == nullptr && package != nullptr) {
    zip_discard(package);
    package = nullptr;
  }
  return archive;
}

}  // namespace

BundleAsset::BundleAsset(std::string name, std::vector<std::uint8_t> bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)) {}

void BundleAsset::Release() {
  loaded_ = false;
  // Swapping with a temporary gives the memory back, which clear() would not, as it keeps the
  // capacity.
  std::vector<std::uint8_t>().swap(bytes_);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  if (path.empty()) return nullptr;
  if (auto location = JarUrl::Parse(path)) {
    zip_t* package = nullptr;
    zip_t* archive = OpenPackagedBundle(*location, package);
    if (archive == nullptr) return nullptr;
    auto bundle = std::shared_ptr<AssetBundle>(new AssetBundle(path, archive));
    // Null for a member that was inflated into memory; otherwise the bundle now owns the package.
    bundle->package_ = package;
    return bundle;
  }
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return nullptr;
  return std::shared_ptr<AssetBundle>(new AssetBundle(path, archive));
}

AssetBundle::AssetBundle(std::string path, zip* archive) : path_(std::move(path)), archive_(archive) {
  // "/data/ui/menu.ab" gives "menu.ab"; a path without a slash is used whole.
  auto slash = path_.find_last_of('/');
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry == nullptr) continue;
    std::string entryName(entry);
    if (entryName.empty() || entryName.back() == '/') continue;  // folders are not assets
    // For duplicate names the first entry wins, and names_ lists each name once, in archive order.
    if (index_.emplace(entryName, static_cast<std::uint64_t>(i)).second) names_.push_back(std::move(entryName));
  }
}

AssetBundle::~AssetBundle() {
  // The archive goes first because it may read through a window on the package. Discarding suits
  // archives opened read-only: nothing is written back.
  if (archive_ != nullptr) zip_discard(archive_);
  if (package_ != nullptr) zip_discard(package_);
}

bool AssetBundle::Contains(std::string_view assetName) const {
  return isLoaded() && index_.count(std::string(assetName)) != 0;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  return isLoaded() ? names_ : std::vector<std::string>{};
}

std::shared_ptr<BundleAsset> AssetBundle::LoadAsset(std::string_view assetName) {
  if (!isLoaded()) return nullptr;
  std::string key(assetName);
  // Repeated requests share one object, which the cache keeps alive until Unload.
  if (auto loaded = loadedAssets_.find(key); loaded != loadedAssets_.end()) return loaded->second;
  auto entry = index_.find(key);
  if (entry == index_.end()) return nullptr;
  auto bytes = ReadEntry(archive_, entry->second);
  // Failures are not cached, so a later call tries the entry again.
  if (!bytes) return nullptr;
  auto asset = std::make_shared<BundleAsset>(key, std::move(*bytes));
  loadedAssets_.emplace(std::move(key), asset);
  return asset;
}

std::optional<std::string> AssetBundle::LoadText(std::string_view assetName) {
  auto asset = LoadAsset(assetName);
  if (!asset) return std::nullopt;
  return asset->text();
}

std::optional<std::vector<std::uint8_t>> AssetBundle::LoadBytes(std::string_view assetName) {
  auto asset = LoadAsset(assetName);
  if (!asset) return std::nullopt;
  return asset->bytes();
}

std::optional<BundleManifest> AssetBundle::LoadManifest() {
  auto text = LoadText(BundleManifest::AssetName);
  if (!text) return std::nullopt;
  return BundleManifest::Parse(*text);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloadAllLoadedObjects) {
    // Empties assets that callers still hold; with false, theirs keep their bytes and only the
    // cache lets go.
    for (auto& [name, asset] : loadedAssets_) asset->Release();
  }
  loadedAssets_.clear();
  if (archive_ != nullptr) {
    zip_discard(archive_);
    // Nulled so that a second Unload or the destructor does not discard it again.
    archive_ = nullptr;
  }
  if (package_ != nullptr) {
    zip_discard(package_);
    package_ = nullptr;
  }
  index_.clear();
  names_.clear();
}

}  // namespace Engine
