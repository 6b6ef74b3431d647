#pragma once
// The desktop stand-in for the Android-side bridge class. It plays whatever class the
// resource "Android" names and answers the package readers from the read-only data
// directory (Engine::Application::streamingAssetsPath()).
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/AndroidSide.h"

namespace Vorn::Exclude {

class DesktopAndroidSide : public AndroidSide {
 public:
  void CallVoid(std::string_view className, std::string_view method, const std::vector<std::string>& args) override;
  std::optional<std::string> CallString(std::string_view className, std::string_view method,
                                        const std::vector<std::string>& args) override;
  std::optional<std::vector<std::uint8_t>> CallBytes(std::string_view className, std::string_view method,
                                                     const std::vector<std::string>& args) override;

  // The file for a package-relative path, or nullopt when the path is empty, absolute,
  // holds a ".." component or a NUL: such a path could leave the read-only data directory.
  static std::optional<std::filesystem::path> PackageFile(std::string_view relativePath);
};

std::unique_ptr<AndroidSide> MakeDesktopAndroidSide();

}  // namespace Vorn::Exclude
