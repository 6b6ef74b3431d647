#pragma once
// The files a network check writes after its downloads, and the address of a file on the
// update server. Plain work with no engine calls; the writes run on the background workers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotupdate/files/VersionFiles.h"

namespace Vorn::Exclude {

// The outer files of one side that a network check writes after its downloads.
struct OuterSide {
  std::string manifestName;  // "src_versions_streaming"
  std::string manifestText;  // ManifestText of the side's outer table
  std::string revisionName;  // "src_revision"
  std::optional<std::int32_t> revision;  // written only when set
};

struct OuterSideWritten {
  std::vector<std::string> failures;  // the path, " is write fail: " and why
  // The files that were replaced, still open: closing them gives their disk space back,
  // which for a large manifest takes as long as writing it. Close them off the write's path.
  std::vector<OpenFile> replaced;
};

// Flushes the files a check downloaded into folder (paths relative to it) and the folders
// that hold them, up to folder itself, so a manifest never lists a file whose bytes or name
// a crash could still lose. Only these files are flushed, not the whole file system.
// Returns "" or the reason.
std::string FlushDownloadedFiles(const std::string& folder, const std::vector<std::string>& files);

// Writes the side's manifest and then, when the revision is set and `filesFlushed`, its
// revision file into folder, each durably through a temporary file and a rename; a file that
// already holds exactly the new content is left as it is. A side whose manifest cannot be
// written keeps its old revision file too.
OuterSideWritten WriteOuterSide(const std::string& folder, const OuterSide& side, bool filesFlushed);

// A file name as the path part of a URL: bytes that a URL path cannot carry as they are
// ("%", "?", "#", space, control and non-ASCII bytes, ...) are percent-encoded, so the
// request asks for exactly that file. Plain names come out unchanged.
std::string UrlPathOf(std::string_view fileName);

}  // namespace Vorn::Exclude
