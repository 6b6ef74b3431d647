// Bundle archives as a damaged download or a full disk leaves them: opening either gives a
// bundle or nullptr, and every asset of an opened bundle either loads whole or gives
// nothing. The dependency manifest inside is read as well.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/AssetBundle.h"
#include "engine/BundleManifest.h"

namespace {

// The archive of the current input, removed when the process ends.
struct ScratchFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("vorn-fuzz-bundle-" + std::to_string(::getpid()) + ".ab")).string();
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile scratch;
  const std::string& path = scratch.path;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The manifest reader gets the raw bytes too: they are JSON text often enough.
  (void)Engine::BundleManifest::Parse(std::string_view(reinterpret_cast<const char*>(data), size));

  auto bundle = Engine::AssetBundle::LoadFromFile(path);
  if (!bundle) return 0;
  for (const auto& name : bundle->GetAllAssetNames()) {
    if (!bundle->Contains(name)) __builtin_trap();
    auto asset = bundle->LoadAsset(name);
    if (asset && asset != bundle->LoadAsset(name)) __builtin_trap();
  }
  if (auto manifest = bundle->LoadManifest()) {
    for (const auto& name : manifest->GetAllAssetBundles()) (void)manifest->GetAllDependencies(name);
    (void)manifest->FindCycle();
    if (!Engine::BundleManifest::Parse(manifest->ToJson())) __builtin_trap();
  }
  bundle->Unload(true);
  return 0;
}
