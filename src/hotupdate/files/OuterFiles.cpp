#include "hotupdate/files/OuterFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

namespace Vorn::Exclude {

namespace {

// Past this many files one flush of the file system that holds them costs less than a flush
// of each file and folder.
constexpr std::size_t kFlushEachUpTo = 64;

std::string FlushFileSystemOf(const std::string& folder) {
#if defined(__linux__)
  // syncfs accepts any descriptor on the file system, so opening the folder is enough. The sync()
  // used elsewhere reports no error.
  OpenFile dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return "cannot open folder " + folder + ": " + std::strerror(errno);
  if (::syncfs(dir.fd()) != 0) return std::string("cannot flush the downloaded files: ") + std::strerror(errno);
#else
  ::sync();
#endif
  return {};
}

}  // namespace

std::string FlushDownloadedFiles(const std::string& folder, const std::vector<std::string>& files) {
  // 64 files are still flushed one by one; 65 take this path.
  if (files.size() > kFlushEachUpTo) return FlushFileSystemOf(folder);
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
    // "Lua/ui/a.lua" adds "Lua/ui" (slash at 6), then "Lua" (slash at 3). The slash > 0 test keeps
    // slash - 1 from wrapping round.
    for (auto slash = name.rfind('/'); slash != std::string::npos && slash > 0; slash = name.rfind('/', slash - 1)) {
      if (!folders.insert(name.substr(0, slash)).second) break;  // its parents are in already
    }
  }
  for (const auto& name : files) {
    const std::string path = folder + name;
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) return "cannot open the downloaded file " + path + ": " + std::strerror(errno);
    // This waits for the data and reports write errors, whichever descriptor wrote the bytes, so
    // the result of the earlier sync_file_range can be ignored.
    if (::fdatasync(file.fd()) != 0) return "cannot flush the downloaded file " + path + ": " + std::strerror(errno);
  }
  for (const auto& sub : folders) {
    if (std::string error = FlushFolder(folder + sub); !error.empty()) return error;
  }
  // Names without a slash live directly in folder, and so do the top subfolders, so it needs a
  // flush of its own.
  if (!files.empty()) return FlushFolder(folder);
  return {};
}

namespace {

// Below the size from which the heap maps a block of its own: the heap raises that size to
// any such block freed, and larger blocks after it stay in the thread's arena once freed.
constexpr std::size_t kTextPiece = 64 * 1024;

// True when file holds exactly the written form of table; reads no further than the first
// difference.
bool HoldsManifest(const OpenFile& file, const ManifestTable& table) {
  struct stat info {};
  if (!file || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::string have;
  std::uint64_t at = 0;
  bool same = true;
  ManifestTextInPieces(table, kTextPiece, [&](std::string_view piece) {
    have.resize(piece.size());
    std::size_t got = 0;
    // pread may return less than asked, so the loop goes on until the piece is full. End of file
    // or an error leaves got short, which counts as a difference.
    while (got < piece.size()) {
      const ssize_t n = ::pread(file.fd(), have.data() + got, piece.size() - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    same = got == piece.size() && std::string_view(have) == piece;
    at += piece.size();
    return same;
  });
  // The size test catches a longer file that merely starts with the manifest: 300 matching bytes
  // in a 310-byte file give false.
  return same && at == static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

PreparedManifest PrepareOuterManifest(const std::string& folder, const OuterSide& side) {
  PreparedManifest prepared;
  const std::string path = folder + side.manifestName;
  const ManifestTable none;
  const ManifestTable& table = side.manifest ? *side.manifest : none;
  auto fail = [&](const std::string& why) {
    prepared.failure = path + " is write fail: " + why;
    prepared.file.reset();
    return std::move(prepared);
  };
  {
    OpenFile current(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (HoldsManifest(current, table)) {
      // An earlier writer may not have flushed it.
      if (::fdatasync(current.fd()) != 0) return fail("cannot flush " + path + ": " + std::strerror(errno));
      if (std::string error = FlushFolder(folder); !error.empty()) return fail(error);
      prepared.unchanged = true;
      return prepared;
    }
  }
  prepared.file = std::make_shared<TemporaryFile>();
  if (std::string error = prepared.file->Open(path); !error.empty()) return fail(error);
  std::string error;
  // The disk writes each megabyte while the next is made, instead of all of it at the end.
  constexpr std::size_t kWriteBackEvery = 1 << 20;
  std::size_t sinceWriteBack = 0;
  ManifestTextInPieces(table, kTextPiece, [&](std::string_view piece) {
    error = prepared.file->Write(piece);
    sinceWriteBack += piece.size();
    if (sinceWriteBack >= kWriteBackEvery) {
      prepared.file->StartWriteBack();
      sinceWriteBack = 0;
    }
    return error.empty();
  });
  if (!error.empty()) return fail(error);
  if (std::string flushError = prepared.file->Finish(true); !flushError.empty()) return fail(flushError);
  return prepared;
}

OuterSideWritten CommitOuterSide(const std::string& folder, const OuterSide& side, const PreparedManifest& prepared,
                                 bool filesFlushed) {
  OuterSideWritten written;
  // prepared.file is null after a failure and when unchanged is set, so both must be ruled out
  // before PutInPlace.
  if (!prepared.failure.empty()) {
    written.failures.push_back(prepared.failure);
    return written;
  }
  if (!prepared.unchanged) {
    OpenFile replaced;
    if (std::string error = prepared.file->PutInPlace(true, &replaced); !error.empty()) {
      written.failures.push_back(folder + side.manifestName + " is write fail: " + error);
      return written;
    }
    if (replaced) written.replaced.push_back(std::move(replaced));
  }
  // An unchanged manifest also gets here, so the revision can advance alone. Without flushed files
  // the old revision stays, even though the manifest was replaced.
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
    // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 below instead of a
    // negative one.
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr;
    // strchr also finds the terminating zero of its list, so a zero byte needs its own test to be
    // encoded as "%00".
    if (plain && u != 0) {
      out += c;
    } else {
      // "a b%.lua" becomes "a%20b%25.lua". Encode a name once only: a second pass would turn "%20"
      // into "%2520".
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

}  // namespace Vorn::Exclude
