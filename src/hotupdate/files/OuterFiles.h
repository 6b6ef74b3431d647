#pragma once
// The files a network check writes after its downloads, and the address of a file on the
// update server. Plain work with no engine calls; the writes run on the background workers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotupdate/files/VersionFiles.h"

namespace Vorn::Exclude {

// The outer files of one side that a network check writes after its downloads.
struct OuterSide {
  std::string manifestName;  // "src_versions_streaming"
  std::shared_ptr<const ManifestTable> manifest;  // the side's outer table
  std::string revisionName;  // "src_revision"
  std::optional<std::int32_t> revision;  // written only when set
};

// Flushes the files a check downloaded into folder (paths relative to it) and the folders
// that hold them, up to folder itself, so a manifest never lists a file whose bytes or name
// a crash could still lose. Only these files are flushed, not the whole file system, unless
// there are so many that flushing it is cheaper.
// Returns "" or the reason.
std::string FlushDownloadedFiles(const std::string& folder, const std::vector<std::string>& files);

// The first half of writing a side, which needs no downloaded file on the disk yet: the
// manifest's text goes from the table into a flushed temporary file, a piece at a time.
// When the manifest file holds exactly that text already, nothing is written.
struct PreparedManifest {
  std::string failure;  // the path, " is write fail: " and why
  bool unchanged = false;
  std::shared_ptr<TemporaryFile> file;
};
PreparedManifest PrepareOuterManifest(const std::string& folder, const OuterSide& side);

struct OuterSideWritten {
  std::vector<std::string> failures;  // the path, " is write fail: " and why
  // The files that were replaced, still open: closing them gives their disk space back,
  // which for a large manifest takes as long as writing it. Close them off the write's path.
  std::vector<OpenFile> replaced;
};

// The second half, once the downloaded files are flushed (or failed to be, `filesFlushed`):
// puts the prepared manifest in place, and then, when the revision is set and filesFlushed,
// writes the revision file durably. A side whose manifest cannot be written keeps its old
// revision file too.
OuterSideWritten CommitOuterSide(const std::string& folder, const OuterSide& side, const PreparedManifest& prepared,
                                 bool filesFlushed);

// A file name as the path part of a URL: bytes that a URL path cannot carry as they are
// ("%", "?", "#", space, control and non-ASCII bytes, ...) are percent-encoded, so the
// request asks for exactly that file. Plain names come out unchanged.
std::string UrlPathOf(std::string_view fileName);

}  // namespace Vorn::Exclude
