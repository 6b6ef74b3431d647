#pragma once
// Building bundles from a layout file (the library half of `vorn-pack bundles`).
#include <filesystem>
#include <string_view>
#include <vector>

namespace VornPack::Bundles {

// The layout format, as `vorn-pack bundles --help` prints it.
extern const std::string_view kLayoutHelp;

// Reads the layout file and writes each bundle under outDir (a bundle named "ui/main.ab"
// becomes outDir/ui/main.ab), then the main bundle holding the dependency manifest.
// Everything is checked before anything is written. Throws std::runtime_error with a message
// that names the problem: a missing file, an unknown dependency, a cycle, a bad name.
// Returns the paths written, main bundle last.
std::vector<std::filesystem::path> Build(const std::filesystem::path& layoutFile, const std::filesystem::path& outDir);

}  // namespace VornPack::Bundles
