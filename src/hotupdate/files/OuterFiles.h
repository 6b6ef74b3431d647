#pragma once
// The files a network check writes after its downloads, and the address of a file on the
// update server. Plain work with no engine calls; the writes run on the background worker.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotupdate/files/VersionFiles.h"

namespace Vorn::Exclude {

struct OuterWrite {
  std::string folder;  // the writable data directory, ending with "/"
  std::shared_ptr<const ManifestTable> srcManifest;
  std::shared_ptr<const ManifestTable> resManifest;
  std::optional<std::int32_t> srcRevision;  // written only when set
  std::optional<std::int32_t> resRevision;
};

// Writes, in this order, "src_versions_streaming", "src_revision", "res_versions_streaming"
// and "res_revision" into the folder, each through a temporary file and a rename. The
// downloaded files are flushed to the disk first, so a manifest never lists a file whose
// bytes a crash could still lose. A side whose manifest cannot be written keeps its old
// revision file too. Returns one text per failure: the path, " is write fail: " and why.
std::vector<std::string> WriteOuterFiles(const OuterWrite& plan);

// A file name as the path part of a URL: bytes that a URL path cannot carry as they are
// ("%", "?", "#", space, control and non-ASCII bytes, ...) are percent-encoded, so the
// request asks for exactly that file. Plain names come out unchanged.
std::string UrlPathOf(std::string_view fileName);

}  // namespace Vorn::Exclude
