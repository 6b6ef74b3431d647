#include "hotupdate/files/OuterFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace Vorn::Exclude {

std::string FlushDownloadedFiles(const std::string& folder, const std::vector<std::string>& files) {
  // Writing back every file first and then waiting for each lets the disk take them as one
  // batch instead of one file at a time.
  std::set<std::string> folders;
  for (const auto& name : files) {
    const std::string path = folder + name;
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) return "cannot open the downloaded file " + path + ": " + std::strerror(errno);
#if defined(__linux__)
    ::sync_file_range(file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    for (auto slash = name.rfind('/'); slash != std::string::npos && slash > 0; slash = name.rfind('/', slash - 1)) {
      if (!folders.insert(name.substr(0, slash)).second) break;  // its parents are in already
    }
  }
  for (const auto& name : files) {
    const std::string path = folder + name;
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) return "cannot open the downloaded file " + path + ": " + std::strerror(errno);
    if (::fdatasync(file.fd()) != 0) return "cannot flush the downloaded file " + path + ": " + std::strerror(errno);
  }
  for (const auto& sub : folders) {
    if (std::string error = FlushFolder(folder + sub); !error.empty()) return error;
  }
  if (!files.empty()) return FlushFolder(folder);
  return {};
}

OuterSideWritten WriteOuterSide(const std::string& folder, const OuterSide& side, bool filesFlushed) {
  OuterSideWritten written;
  const std::string manifestPath = folder + side.manifestName;
  OpenFile replaced;
  if (std::string error = ReplaceFileDurably(manifestPath, side.manifestText, &replaced); !error.empty()) {
    written.failures.push_back(manifestPath + " is write fail: " + error);
    return written;
  }
  if (replaced) written.replaced.push_back(std::move(replaced));
  if (!side.revision || !filesFlushed) return written;
  const std::string revisionPath = folder + side.revisionName;
  if (std::string error = ReplaceFileDurably(revisionPath, RevisionText(*side.revision)); !error.empty()) {
    written.failures.push_back(revisionPath + " is write fail: " + error);
  }
  return written;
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
