#pragma once
// Real bundles in a temporary folder, built from a layout file by the vorn-pack bundle
// builder, plus a raw archive writer for what the builder refuses to make (cycles).
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace VornTest {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& data);
std::string ReadFile(const fs::path& path);

// One bundle of a layout: its assets (name -> content) and direct dependencies.
struct BundleSpec {
  std::string name;
  std::map<std::string, std::string> assets;
  std::vector<std::string> dependencies;
};

// Writes the asset files and the layout file under sourceDir and runs the builder into
// outDir. Returns the layout file.
fs::path BuildBundles(const fs::path& sourceDir, const fs::path& outDir, const std::vector<BundleSpec>& bundles);

// Writes a zip archive with the given entries, bypassing every check of the builder.
// `stored` keeps the data uncompressed, so a test can find and damage it in the file.
void WriteRawArchive(const fs::path& path, const std::map<std::string, std::string>& entries, bool stored = false);

}  // namespace VornTest
