// Manifest texts from the update server or the writable data directory. Reading must never
// fail on any bytes; with names checked, no unsafe name gets into the table; and the written
// form of a table reads back as the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hotupdate/files/OuterFiles.h"
#include "hotupdate/files/VersionFiles.h"

namespace {

void CheckRoundTrip(const Vorn::Exclude::ManifestTable& table) {
  using namespace Vorn::Exclude;
  const ManifestRead again = ParseManifest(ManifestText(table));
  if (again.table.size() != table.size()) __builtin_trap();
  for (const auto& entry : table) {
    const StreamingNMS* back = again.table.Find(entry->fileName);
    if (back == nullptr || back->md5 != entry->md5 || back->fileSize != entry->fileSize) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Vorn::Exclude;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ManifestRead plain = ParseManifest(text);
  CheckRoundTrip(plain.table);
  const ManifestRead checked = ParseManifest(text, NameCheck::Checked);
  for (const auto& entry : checked.table) {
    if (!IsSafeFileName(entry->fileName)) __builtin_trap();
    (void)UrlPathOf(entry->fileName);
  }
  CheckRoundTrip(checked.table);
  return 0;
}
