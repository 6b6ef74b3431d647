#include "host/AppStart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/JarUrl.h"
#include "engine/Scene.h"
#include "host/Host.h"

namespace Vorn::Host {

namespace {

constexpr const char* kSceneMember = "Data/scene.json";

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// An absolute path without "." or ".." parts or a trailing separator: every path the host
// derives from it (the writable files, the file URLs of the package, the manifests the hot
// update compares) is then absolute too, whatever the working directory is later.
std::filesystem::path Absolute(const std::filesystem::path& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return path;
  // lexically_normal keeps a trailing separator as an empty last part: "/games/demo/" has an empty
  // filename, and its parent_path is "/games/demo". A root such as "/" has an empty filename too
  // and stays as it is.
  if (absolute.filename().empty() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  return absolute;
}

}  // namespace

std::optional<std::string> PackageProblem(const std::filesystem::path& package) {
  std::error_code ec;
  // With an error code these tests answer false for a path that does not exist instead of
  // throwing, so a missing package ends in the message of the regular-file test below.
  if (std::filesystem::is_directory(package, ec)) {
    if (std::filesystem::is_directory(package / "Data", ec)) return std::nullopt;
    return Quoted(package) + " is not an app folder (expected a Data/ folder in it)";
  }
  if (!std::filesystem::is_regular_file(package, ec)) {
    return Quoted(package) + " is not an app folder (expected a Data/ folder in it) or a package file (vorn-pack apk)";
  }
  const auto absolute = std::filesystem::absolute(package, ec).string();
  if (!Engine::JarUrl::HasMember({absolute, kSceneMember})) {
    return Quoted(package) + " is not a package file (expected a zip archive with " + kSceneMember +
           " and assets/, as vorn-pack apk writes)";
  }
  return std::nullopt;
}

std::optional<std::string> FolderProblem(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot be created: " + ec.message();
  if (!std::filesystem::is_directory(dir, ec)) return std::string("is not a folder");
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::string("cannot be written: ") + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> LoadFirstScene() {
  if (!Engine::Application::packaged()) {
    if (Engine::Scene::LoadFirstScene()) return std::nullopt;
    return "cannot load the first scene from " + Quoted(Engine::Application::dataPath() + "/scene.json");
  }
  const Engine::JarUrl::Location scene{Engine::Application::packagePath(), kSceneMember};
  auto read = Engine::JarUrl::ReadMember(scene);
  if (!read.bytes) return "cannot load the first scene: " + read.error;
  if (!Engine::Scene::LoadText(*read.bytes, Engine::JarUrl::Make(scene.archive, scene.member))) {
    return "cannot load the first scene from " + Quoted(Engine::JarUrl::Make(scene.archive, scene.member));
  }
  return std::nullopt;
}

std::optional<std::string> StartApp(Engine::AppFolders folders) {
  if (auto problem = PackageProblem(folders.appDir)) return problem;
  folders.appDir = Absolute(folders.appDir);
  folders.persistentDir = Absolute(folders.persistentDir);
  folders.cacheDir = Absolute(folders.cacheDir);
  // The order matters: Install finishes staged moves under persistentDataPath(), so the folders
  // must be configured by then, and it registers the component types before the scene is built.
  Engine::Application::Configure(folders);
  Install();
  return LoadFirstScene();
}

}  // namespace Vorn::Host
