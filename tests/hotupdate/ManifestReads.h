#pragma once
// What a manifest read gave, in forms that tests compare: every entry in table order, and
// the names refused.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "hotupdate/files/VersionFiles.h"

namespace HotTest {

using Entries = std::vector<std::tuple<std::string, std::string, std::int64_t>>;

inline Entries EntriesOf(const Vorn::Exclude::ManifestRead& read) {
  Entries out;
  for (const auto& e : read.table) out.emplace_back(e->fileName, e->md5, e->fileSize);
  return out;
}

inline std::vector<std::string> RefusalsOf(const Vorn::Exclude::ManifestRead& read) {
  std::vector<std::string> out;
  for (const auto& r : read.refused) out.push_back(r.fileName);
  return out;
}

}  // namespace HotTest
