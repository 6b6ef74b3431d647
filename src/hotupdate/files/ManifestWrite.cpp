// Writing manifests and outer files: the written form of a table, whole-file reads, and
// file replacements that keep the old content whole until the new one is complete.
#include "hotupdate/files/VersionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_set>

namespace Vorn::Exclude {

void ManifestTextInPieces(const ManifestTable& table, std::size_t size,
                          const std::function<bool(std::string_view)>& sink) {
  std::string piece;
  piece.reserve(size + 256);
  for (const auto& entry : table) {
    entry->AppendJsonLine(piece);
    if (piece.size() >= size) {
      if (!sink(piece)) return;
      piece.clear();
    }
  }
  if (!piece.empty()) sink(piece);
}

std::string ManifestText(const ManifestTable& table) {
  std::string text;
  std::size_t length = 0;
  for (const auto& entry : table) length += entry->fileName.size() + entry->md5.size() + 56;
  text.reserve(length);
  for (const auto& entry : table) entry->AppendJsonLine(text);
  return text;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  data.resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  auto readInto = [&](char* into, std::size_t room) -> ssize_t {
    for (;;) {
      const ssize_t n = ::read(fd, into, room);
      if (n >= 0 || errno != EINTR) return n;
    }
  };
  // The text is read into the size the file had; the end is then confirmed through a small
  // buffer, so that a text of many megabytes is not grown (and copied into twice its size)
  // only to find that the file has no more.
  for (;;) {
    ssize_t n = 0;
    if (have < data.size()) {
      n = readInto(data.data() + have, data.size() - have);
    } else {
      char more[4096];
      n = readInto(more, sizeof more);
      if (n > 0) data.append(more, static_cast<std::size_t>(n));  // the file grew meanwhile
    }
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(have);
  return data;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FlushFolder(const std::filesystem::path& folder) {
  const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
  OpenFile dir(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return "cannot open folder " + name.string() + ": " + std::strerror(errno);
  if (::fsync(dir.fd()) != 0) return "cannot flush folder " + name.string() + ": " + std::strerror(errno);
  return {};
}

TemporaryFile::~TemporaryFile() {
  if (!tmp_.empty()) {
    file_ = OpenFile();
    ::unlink(tmp_.c_str());
  }
}

std::string TemporaryFile::Open(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return "cannot create folder " + path.parent_path().string() + ": " + ec.message();
  }
  const std::string tmp = path.string() + ".tmp";
  file_ = OpenFile(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file_) return "cannot open " + tmp + ": " + std::strerror(errno);
  path_ = path;
  tmp_ = tmp;
  return {};
}

std::string TemporaryFile::Write(std::string_view piece) {
  const char* at = piece.data();
  std::size_t left = piece.size();
  while (left > 0) {
    const ssize_t n = ::write(file_.fd(), at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return "cannot write " + tmp_ + ": " + std::strerror(errno);
    }
    at += n;
    left -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

void TemporaryFile::StartWriteBack() {
#if defined(__linux__)
  if (!file_ || written_ == writingBack_) return;
  // Only a hint: a failure shows up in Finish's flush, which writes whatever is left.
  ::sync_file_range(file_.fd(), static_cast<off_t>(writingBack_), static_cast<off_t>(written_ - writingBack_),
                    SYNC_FILE_RANGE_WRITE);
  writingBack_ = written_;
#endif
}

std::string TemporaryFile::Finish(bool sync) {
  if (sync && ::fdatasync(file_.fd()) != 0) return "cannot flush " + tmp_ + ": " + std::strerror(errno);
  if (::close(file_.Release()) != 0) return "cannot close " + tmp_ + ": " + std::strerror(errno);
  return {};
}

std::string TemporaryFile::PutInPlace(bool sync, OpenFile* replaced) {
  OpenFile old;
  if (replaced) old = OpenFile(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    return "cannot rename " + tmp_ + " to " + path_.string() + ": " + std::strerror(errno);
  }
  tmp_.clear();
  if (replaced) *replaced = std::move(old);
  if (sync) return FlushFolder(path_.parent_path());
  return {};
}

std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view data, bool sync,
                                OpenFile* replaced) {
  TemporaryFile file;
  if (std::string error = file.Open(path); !error.empty()) return error;
  if (std::string error = file.Write(data); !error.empty()) return error;
  if (std::string error = file.Finish(sync); !error.empty()) return error;
  return file.PutInPlace(sync, replaced);
}

namespace {

// True when path is a regular file whose bytes are exactly data. Reads no further than the
// first difference.
bool HoldsExactly(const OpenFile& file, std::string_view data) {
  struct stat info {};
  if (!file || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uint64_t>(info.st_size) != data.size()) return false;
  constexpr std::size_t kChunk = 256 * 1024;
  std::string buffer(std::min(kChunk, data.size()), '\0');
  std::size_t have = 0;
  while (have < data.size()) {
    const ssize_t n = ::pread(file.fd(), buffer.data(), std::min(buffer.size(), data.size() - have),
                              static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (std::memcmp(buffer.data(), data.data() + have, static_cast<std::size_t>(n)) != 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string ReplaceFileDurably(const std::filesystem::path& path, std::string_view data, OpenFile* replaced) {
  {
    OpenFile current(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (HoldsExactly(current, data)) {
      if (::fdatasync(current.fd()) != 0) {
        return "cannot flush " + path.string() + ": " + std::strerror(errno);
      }
      return FlushFolder(path.parent_path());
    }
  }
  return WriteFileAtomically(path, data, true, replaced);
}

}  // namespace Vorn::Exclude
