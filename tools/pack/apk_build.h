#pragma once
// `vorn-pack apk`: an app folder written as a package file, a zip archive that the player
// and libvorn play as it is (Engine::Application::packaged). Members, by name order:
//   assets/...          Data/StreamingAssets/... : the read-only data directory, reached
//                       as jar:file://PACKAGE!/assets (Definition, revision files,
//                       manifests, Lua/, Res/)
//   Data/Resources/...  the text resources by name (Definition.txt, Android.txt, ...)
//   Data/scene.json     the first scene
// Everything under assets/Res/ (the bundles, themselves zip archives) is stored
// uncompressed, so that a bundle opens in place inside the package; the rest is deflated.
// Every member carries the same fixed time, so the same folder gives the same bytes.
#include <cstddef>
#include <filesystem>

namespace VornPack::Apk {

inline constexpr const char* kLayoutHelp =
    "Package layout (a zip archive):\n"
    "  assets/...          APP/Data/StreamingAssets/..., the read-only data directory\n"
    "                      (jar:file://OUT.apk!/assets); assets/Res/ is stored uncompressed\n"
    "  Data/Resources/...  APP/Data/Resources/..., the text resources by name\n"
    "  Data/scene.json     APP/Data/scene.json, the first scene\n"
    "Play it with: vorn-player OUT.apk, or VornHost.start(\"OUT.apk\", dataDir, cacheDir).";

struct Written {
  std::size_t members = 0;
  std::size_t stored = 0;  // of them, uncompressed
};

// Writes `out` (through a temporary file beside it, so a failed run leaves no half
// package). Throws std::runtime_error naming the file and what went wrong.
Written Build(const std::filesystem::path& appDir, const std::filesystem::path& out);

}  // namespace VornPack::Apk
