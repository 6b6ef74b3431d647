/*
 * Finds and reads resources by relative name, trying a list of extensions in order. The same calls
 * serve two layouts: an app folder, where files are found by path, and a package, where members
 * below Data/Resources are read through JarUrl. Each lookup passes the name through SafeName
 * before building a path from it, and a name that is refused, missing or unreadable comes back as
 * nullopt.
 */
#include "engine/Resources.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/JarUrl.h"

namespace Engine::Resources {

namespace {

// Only plain relative names below the resources folder: no root, no "..", no empty part.
bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  const std::filesystem::path path{std::string(name)};
  for (const auto& part : path) {
    // A trailing slash shows up as an empty last part, so "maps/" is refused, as is "a/../b".
    if (part == ".." || part == "." || part.empty()) return false;
  }
  return true;
}

bool IsFile(const std::filesystem::path& p) {
  // The error_code overload reports failure as false, where the other one would throw, for example
  // on a folder that may not be searched.
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

template <class Container>
std::optional<Container> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  Container data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return data;
}

// The order decides between files that share a name: with both notes.txt and notes.json present,
// "notes" gives notes.txt.
constexpr std::string_view kTextExtensions[] = {".txt", ".json", ".xml", ".csv", ".bytes", ".lua", ""};

std::optional<std::filesystem::path> FindText(std::string_view name) {
  // An initializer_list cannot be made from the array, so the entries are listed by index; an
  // extension added above must be added here as well for app folders to see it.
  return FindFile(name, {kTextExtensions[0], kTextExtensions[1], kTextExtensions[2], kTextExtensions[3],
                         kTextExtensions[4], kTextExtensions[5], kTextExtensions[6]});
}

// A member of the package, or nullopt. One that is there and cannot be read (damaged, or
// too large to hold) is logged: the name then finds nothing, as if the file were missing.
std::optional<std::string> ReadPackaged(const JarUrl::Location& location) {
  auto read = JarUrl::ReadMember(location);
  if (read.bytes) return std::move(*read.bytes);
  if (JarUrl::HasMember(location)) Debug::LogError("Resources: " + read.error);
  return std::nullopt;
}

// From a package: the first member Data/Resources/<name><ext> that can be read.
std::optional<std::string> ReadPackagedText(std::string_view name) {
  if (!SafeName(name)) return std::nullopt;
  for (std::string_view ext : kTextExtensions) {
    JarUrl::Location location{Application::packagePath(), "Data/Resources/" + std::string(name) + std::string(ext)};
    if (auto read = ReadPackaged(location)) return read;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> FindFile(std::string_view name,
                                              std::initializer_list<std::string_view> extensions) {
  // Files by path exist only in an app folder.
  if (!SafeName(name) || Application::packaged()) return std::nullopt;
  const std::filesystem::path base = std::filesystem::path(Application::resourcesPath()) / std::string(name);
  for (std::string_view ext : extensions) {
    std::filesystem::path candidate = base;
    // Appends to the text of the path, so a dot in the name survives: "level.1" with ".json"
    // becomes "level.1.json", where replace_extension would give "level.json".
    candidate += std::string(ext);
    if (IsFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<FoundFile> ReadFile(std::string_view name, std::initializer_list<std::string_view> extensions) {
  if (!SafeName(name)) return std::nullopt;
  if (Application::packaged()) {
    for (std::string_view ext : extensions) {
      JarUrl::Location location{Application::packagePath(), "Data/Resources/" + std::string(name) + std::string(ext)};
      // A member that cannot be read lets the next extension have its turn. In an app folder the
      // first existing file decides, and failing to read it ends the search.
      if (auto read = ReadPackaged(location)) {
        return FoundFile{JarUrl::Make(location.archive, location.member),
                         std::vector<std::uint8_t>(read->begin(), read->end())};
      }
    }
    return std::nullopt;
  }
  auto file = FindFile(name, extensions);
  if (!file) return std::nullopt;
  auto bytes = ReadAll<std::vector<std::uint8_t>>(*file);
  if (!bytes) return std::nullopt;
  return FoundFile{file->string(), std::move(*bytes)};
}

std::optional<std::string> LoadText(std::string_view name) {
  if (Application::packaged()) return ReadPackagedText(name);
  auto file = FindText(name);
  if (!file) return std::nullopt;
  return ReadAll<std::string>(*file);
}

std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name) {
  if (Application::packaged()) {
    auto text = ReadPackagedText(name);
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
  }
  auto file = FindText(name);
  if (!file) return std::nullopt;
  return ReadAll<std::vector<std::uint8_t>>(*file);
}

}  // namespace Engine::Resources
