// Revision files as a server or a damaged disk may hand them over: any text reads as a
// number, and the written form of that number reads back as the same number.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hotupdate/files/VersionFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Vorn::Exclude;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::int32_t revision = ParseRevision(text);
  if (ParseRevision(RevisionText(revision)) != revision) __builtin_trap();
  return 0;
}
