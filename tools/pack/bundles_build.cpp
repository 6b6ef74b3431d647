// Layout file of `vorn-pack bundles` (JSON):
//
//   {
//     "main": "Android",                        optional; the main bundle's name
//     "bundles": {
//       "common.ab": { "files": ["shared/font.txt", "shared/click.wav"] },
//       "ui/title.ab": {
//         "files": { "title": "ui/title.txt" },  asset name -> file
//         "dependencies": ["common.ab"]
//       }
//     }
//   }
//
// Files are relative to the layout file's folder. A list of files names each asset by its
// path as written; an object names them explicitly. Bundles go into the manifest in layout
// order with their direct dependencies. Bundle and asset names are relative "/" paths
// without "." or ".." parts, so nothing is written outside OUT_DIR and no archive entry can
// point outside the folder it is unpacked to. Archives carry a fixed timestamp, so building
// unchanged files again gives identical bytes (and unchanged hot-update tokens).
#include "bundles_build.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include "engine/BundleManifest.h"
#include "engine/NearestName.h"

namespace VornPack::Bundles {

const std::string_view kLayoutHelp = R"(Layout file (JSON):
  {
    "main": "Android",                          optional, the main bundle's name
    "bundles": {
      "common.ab": { "files": ["shared/font.txt"] },
      "ui/title.ab": {
        "files": { "title": "ui/title.txt" },    asset name -> file
        "dependencies": ["common.ab"]
      }
    }
  }
Files are relative to the layout file's folder; a list names each asset by its path as
written. Each bundle is written to OUT_DIR/<name>; the main bundle holds the dependency
manifest. Dependencies must be bundles of the layout and free of cycles.)";

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultMain = "Android";
// 1980-01-01, the earliest time an archive entry can carry.
constexpr time_t kFixedTime = 315532800;

struct Asset {
  std::string name;
  fs::path file;
};

struct Bundle {
  std::string name;
  std::vector<Asset> assets;
  std::vector<std::string> dependencies;
};

[[noreturn]] void Fail(std::string message) { throw std::runtime_error(std::move(message)); }

// A key the layout does not know is an error (a misspelt "dependencies" would otherwise
// drop the bundle's dependencies without a word); the message names the known key with the
// fewest edits, whichever it is.
void CheckKeys(const nlohmann::ordered_json& object, std::initializer_list<std::string_view> known,
               const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    std::string_view nearest = *known.begin();
    for (std::string_view name : known) {
      if (Engine::EditDistance(key, name) < Engine::EditDistance(key, nearest)) nearest = name;
    }
    std::string names;
    for (std::string_view name : known) names += (names.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    Fail(fmt::format("{}: unknown key \"{}\" (did you mean \"{}\"? the keys here are {})", where, key, nearest,
                     names));
  }
}

// The layout's JSON, or an error with the line and column of a syntax error.
nlohmann::ordered_json ParseJson(const std::string& text, const fs::path& file) {
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    const std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string reason = e.what();
    if (const auto colon = reason.find(": ", reason.find("parse error")); colon != std::string::npos) {
      reason = reason.substr(colon + 2);
    }
    Fail(fmt::format("{}:{}:{}: not valid JSON: {}", file.string(), line, column, reason));
  }
}

// A relative "/" path of plain parts: what may become a file under OUT_DIR or an entry name.
bool IsSafeRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(fmt::format("cannot read {}", path.string()));
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

std::vector<Asset> ParseFiles(const std::string& bundle, const nlohmann::ordered_json& files, const fs::path& root) {
  std::vector<Asset> assets;
  auto add = [&](std::string name, const nlohmann::ordered_json& file) {
    if (!file.is_string()) Fail(fmt::format("{}: file of asset \"{}\" is not a string", bundle, name));
    if (!IsSafeRelativeName(name)) {
      Fail(fmt::format("{}: asset name \"{}\" is not a relative path of plain parts", bundle, name));
    }
    if (name == Engine::BundleManifest::AssetName) {
      Fail(fmt::format("{}: asset name \"{}\" is reserved for the manifest", bundle, name));
    }
    for (const auto& other : assets) {
      if (other.name == name) Fail(fmt::format("{}: asset \"{}\" is listed twice", bundle, name));
    }
    fs::path path = root / file.get<std::string>();
    if (!fs::is_regular_file(path)) Fail(fmt::format("{}: file not found: {}", bundle, path.string()));
    assets.push_back({std::move(name), std::move(path)});
  };
  if (files.is_array()) {
    for (const auto& file : files) add(file.is_string() ? file.get<std::string>() : file.dump(), file);
  } else if (files.is_object()) {
    for (const auto& [name, file] : files.items()) add(name, file);
  } else {
    Fail(fmt::format("{}: \"files\" must be a list of files or an object of asset name -> file", bundle));
  }
  return assets;
}

std::vector<Bundle> ParseLayout(const nlohmann::ordered_json& layout, const fs::path& root, const std::string& mainName) {
  auto bundles = layout.find("bundles");
  if (bundles == layout.end() || !bundles->is_object()) Fail("layout has no \"bundles\" object");
  std::vector<Bundle> result;
  for (const auto& [name, entry] : bundles->items()) {
    if (!IsSafeRelativeName(name)) Fail(fmt::format("bundle name \"{}\" is not a relative path of plain parts", name));
    if (name == mainName) Fail(fmt::format("bundle name \"{}\" is the main bundle's name", name));
    if (!entry.is_object()) Fail(fmt::format("{}: must be an object with \"files\" and \"dependencies\"", name));
    CheckKeys(entry, {"files", "dependencies"}, "bundle \"" + name + "\"");
    Bundle bundle{name, {}, {}};
    if (auto files = entry.find("files"); files != entry.end()) bundle.assets = ParseFiles(name, *files, root);
    if (auto deps = entry.find("dependencies"); deps != entry.end()) {
      if (!deps->is_array()) Fail(fmt::format("{}: \"dependencies\" must be a list of bundle names", name));
      for (const auto& dep : *deps) {
        if (!dep.is_string()) Fail(fmt::format("{}: dependency {} is not a name", name, dep.dump()));
        auto depName = dep.get<std::string>();
        if (!bundles->contains(depName)) Fail(fmt::format("{}: depends on unknown bundle {}", name, depName));
        if (std::find(bundle.dependencies.begin(), bundle.dependencies.end(), depName) == bundle.dependencies.end()) {
          bundle.dependencies.push_back(std::move(depName));
        }
      }
    }
    result.push_back(std::move(bundle));
  }
  return result;
}

// Writes one archive; `contents` must outlive zip_close, which is when libzip reads them.
void WriteArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& contents) {
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    std::string reason = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    Fail(fmt::format("cannot create {}: {}", path.string(), reason));
  }
  auto failWith = [&](const std::string& what) {
    std::string reason = zip_strerror(archive);
    zip_discard(archive);
    Fail(fmt::format("{}: {}: {}", path.string(), what, reason));
  };
  for (const auto& [name, data] : contents) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (source == nullptr) failWith("cannot add " + name);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      failWith("cannot add " + name);
    }
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kFixedTime, 0);
  }
  if (zip_close(archive) != 0) failWith("cannot write");
}

}  // namespace

std::vector<fs::path> Build(const fs::path& layoutFile, const fs::path& outDir) {
  if (!fs::is_regular_file(layoutFile)) Fail(fmt::format("layout file not found: {}", layoutFile.string()));
  const auto layout = ParseJson(ReadFile(layoutFile), layoutFile);
  if (!layout.is_object()) {
    Fail(fmt::format("{}: expected a JSON object with \"bundles\", got {}", layoutFile.string(), layout.type_name()));
  }
  CheckKeys(layout, {"main", "bundles"}, layoutFile.string());

  std::string mainName(kDefaultMain);
  if (auto main = layout.find("main"); main != layout.end()) {
    if (!main->is_string() || !IsSafeRelativeName(main->get<std::string>())) {
      Fail(fmt::format("{}: \"main\" must be a bundle name", layoutFile.string()));
    }
    mainName = main->get<std::string>();
  }
  fs::path root = layoutFile.parent_path();
  std::vector<Bundle> bundles = ParseLayout(layout, root, mainName);

  Engine::BundleManifest manifest;
  for (const auto& bundle : bundles) manifest.Add(bundle.name, bundle.dependencies);
  if (auto cycle = manifest.FindCycle(); !cycle.empty()) {
    std::string path;
    for (const auto& name : cycle) path += (path.empty() ? "" : " -> ") + name;
    Fail("dependency cycle " + path);
  }

  std::vector<fs::path> written;
  for (const auto& bundle : bundles) {
    std::vector<std::pair<std::string, std::string>> contents;
    for (const auto& asset : bundle.assets) contents.emplace_back(asset.name, ReadFile(asset.file));
    written.push_back(outDir / bundle.name);
    WriteArchive(written.back(), contents);
  }
  written.push_back(outDir / mainName);
  WriteArchive(written.back(), {{std::string(Engine::BundleManifest::AssetName), manifest.ToJson()}});
  return written;
}

}  // namespace VornPack::Bundles
