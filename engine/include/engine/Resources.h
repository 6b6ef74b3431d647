#pragma once
// Resources by name from the app's Data/Resources folder (Application::resourcesPath()).
// A name has no extension and may have folders: "Definition", "Sounds/click". A name that
// is absolute or climbs out of the folder ("..") finds nothing. An app started from a
// package reads its Data/Resources/ members instead (LoadText, LoadBytes, ReadFile);
// FindFile finds nothing there, as a package member is not a file. Main thread only.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Resources {

// Text assets: the first of <name>.txt, .json, .xml, .csv, .bytes, .lua, or a file named
// exactly <name>. The bytes unchanged (no decoding, no BOM stripping).
std::optional<std::string> LoadText(std::string_view name);
std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name);

// The file for `name` with one of `extensions` (".wav", ".ogg"), tried in order; the audio
// clip loader uses it.
std::optional<std::filesystem::path> FindFile(std::string_view name,
                                              std::initializer_list<std::string_view> extensions);

// The bytes of `name` with one of `extensions`, tried in order: the app folder's file or
// the package's member. `origin` says where they came from (a path or a jar:file://
// address), e.g. to cache by.
struct FoundFile {
  std::string origin;
  std::vector<std::uint8_t> bytes;
};
std::optional<FoundFile> ReadFile(std::string_view name, std::initializer_list<std::string_view> extensions);

}  // namespace Engine::Resources
