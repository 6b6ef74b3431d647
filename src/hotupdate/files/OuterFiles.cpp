#include "hotupdate/files/OuterFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Vorn::Exclude {

namespace {

// Flushes the file system that holds folder: one call for all the downloaded files, which
// were renamed into place without a flush each.
std::string FlushFileSystem(const std::string& folder) {
#if defined(__linux__)
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};  // nothing downloaded there yet
  const int rc = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return std::string("cannot flush the downloaded files: ") + std::strerror(error);
#else
  ::sync();
#endif
  return {};
}

}  // namespace

std::vector<std::string> WriteOuterFiles(const OuterWrite& plan) {
  std::vector<std::string> failures;
  if (std::string flushed = FlushFileSystem(plan.folder); !flushed.empty()) {
    failures.push_back(plan.folder + " is write fail: " + flushed);
  }
  const bool flushedFiles = failures.empty();
  auto writeSide = [&](const char* manifestName, const std::shared_ptr<const ManifestTable>& table,
                       const char* revisionName, const std::optional<std::int32_t>& revision) {
    const std::string manifestPath = plan.folder + manifestName;
    const std::string error = WriteFileAtomically(manifestPath, ManifestText(table ? *table : ManifestTable{}));
    if (!error.empty()) {
      failures.push_back(manifestPath + " is write fail: " + error);
      return;
    }
    if (!revision || !flushedFiles) return;
    const std::string revisionPath = plan.folder + revisionName;
    const std::string revisionError = WriteFileAtomically(revisionPath, RevisionText(*revision));
    if (!revisionError.empty()) failures.push_back(revisionPath + " is write fail: " + revisionError);
  };
  writeSide("src_versions_streaming", plan.srcManifest, "src_revision", plan.srcRevision);
  writeSide("res_versions_streaming", plan.resManifest, "res_revision", plan.resRevision);
  return failures;
}

std::string UrlPathOf(std::string_view fileName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(fileName.size());
  for (char c : fileName) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr;
    if (plain && u != 0) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

}  // namespace Vorn::Exclude
