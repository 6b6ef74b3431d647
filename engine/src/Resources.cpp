#include "engine/Resources.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/Application.h"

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
    if (part == ".." || part == "." || part.empty()) return false;
  }
  return true;
}

bool IsFile(const std::filesystem::path& p) {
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

std::optional<std::filesystem::path> FindText(std::string_view name) {
  return FindFile(name, {".txt", ".json", ".xml", ".csv", ".bytes", ".lua", ""});
}

}  // namespace

std::optional<std::filesystem::path> FindFile(std::string_view name,
                                              std::initializer_list<std::string_view> extensions) {
  if (!SafeName(name)) return std::nullopt;
  const std::filesystem::path base = std::filesystem::path(Application::resourcesPath()) / std::string(name);
  for (std::string_view ext : extensions) {
    std::filesystem::path candidate = base;
    candidate += std::string(ext);
    if (IsFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> LoadText(std::string_view name) {
  auto file = FindText(name);
  if (!file) return std::nullopt;
  return ReadAll<std::string>(*file);
}

std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name) {
  auto file = FindText(name);
  if (!file) return std::nullopt;
  return ReadAll<std::vector<std::uint8_t>>(*file);
}

}  // namespace Engine::Resources
