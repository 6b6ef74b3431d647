/*
 * Provides the disk side of the bundle tests: temporary folders, whole-file reading and writing in
 * binary mode, and two ways to make archives. BuildBundles writes the asset files first, then a
 * JSON layout that refers to them, and hands that layout to the bundle builder. WriteRawArchive
 * goes straight to libzip instead.
 */
#include "BundleFixture.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <zip.h>

#include "bundles_build.h"

namespace VornTest {

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("vorn-res-" + std::to_string(rd()));
    // Returns false when the folder already exists, so a taken name is never shared and another
    // random one is tried.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("TempDir: cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("WriteFile: cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened inserts nothing, so the result is an empty string and not an
  // exception.
  out << in.rdbuf();
  return std::move(out).str();
}

fs::path BuildBundles(const fs::path& sourceDir, const fs::path& outDir, const std::vector<BundleSpec>& bundles) {
  nlohmann::ordered_json layout;
  layout["bundles"] = nlohmann::ordered_json::object();
  for (const auto& bundle : bundles) {
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (const auto& [asset, content] : bundle.assets) {
      // A folder per bundle keeps equal asset names apart: "text" of "a.ab" becomes
      // files/a.ab/text, relative to the folder that holds the layout.
      std::string file = "files/" + bundle.name + "/" + asset;
      WriteFile(sourceDir / file, content);
      files[asset] = file;
    }
    layout["bundles"][bundle.name] = {{"files", files}, {"dependencies", bundle.dependencies}};
  }
  fs::path layoutFile = sourceDir / "layout.json";
  WriteFile(layoutFile, layout.dump(2));
  VornPack::Bundles::Build(layoutFile, outDir);
  return layoutFile;
}

void WriteRawArchive(const fs::path& path, const std::map<std::string, std::string>& entries, bool stored) {
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("WriteRawArchive: cannot create " + path.string());
  for (const auto& [name, data] : entries) {
    // The final 0 leaves ownership with the caller: libzip neither copies nor frees the data and
    // reads it in zip_close, so entries must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    // A null source becomes -1 too, so both failures share the branch below.
    zip_int64_t index = source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_discard(archive);
      throw std::runtime_error("WriteRawArchive: cannot add " + name);
    }
    if (stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it still has to be discarded to free it.
    zip_discard(archive);
    throw std::runtime_error("WriteRawArchive: cannot write " + path.string());
  }
}

}  // namespace VornTest
