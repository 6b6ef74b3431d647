/*
 * Reads single members out of zip packages named by jar addresses, both directly and as answers to
 * web requests. An address is split into archive path and member name, the archive comes from a
 * cache that belongs to the calling thread, and the member is inflated in chunks under a size
 * limit chosen from its name. Web requests pass through a queue to one worker thread, which does
 * the same read and fills in the request. The done flag is stored last, so the outcome may be read
 * only after that flag is seen.
 */
#include "engine/JarUrl.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <zip.h>

#include <fmt/format.h>

#include "JarRequests.h"

namespace Engine {

namespace JarUrl {

namespace {

// Checks the name piece by piece between slashes. "a//b" is refused for its empty middle piece,
// while "a/b" passes.
bool SafeMember(std::string_view member) {
  if (member.empty() || member.front() == '/' || member.find('\\') != std::string_view::npos ||
      member.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  // The bound is inclusive so that a trailing slash is noticed: for "a/" start becomes 2, equal to
  // the size, and the empty last piece is refused. For "a" it also becomes 2, past the size of 1,
  // and the loop ends.
  while (start <= member.size()) {
    std::size_t end = member.find('/', start);
    if (end == std::string_view::npos) end = member.size();
    const std::string_view part = member.substr(start, end - start);
    // A trailing '/' names a folder, which is not a member one can read.
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The package this thread read last, kept open while its file stays the same one (same
// inode, size and modification time), so that reading many members (a script for every
// require) reads the central directory once. Nothing is ever written to it.
class OpenPackage {
 public:
  ~OpenPackage() { Close(); }

  // The open archive, or nullptr with `why` set.
  zip_t* Get(const std::string& path, std::string& why) {
    // The file is looked at on each call, even with the archive already open, so a package
    // replaced on disk is opened afresh.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      Close();
      why = std::strerror(errno);
      return nullptr;
    }
    if (handle_ != nullptr && path == path_ && st.st_dev == st_.st_dev && st.st_ino == st_.st_ino &&
        st.st_size == st_.st_size && st.st_mtim.tv_sec == st_.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == st_.st_mtim.tv_nsec) {
      return handle_;
    }
    // The handle stays owned by this object and is discarded here when the path or the file has
    // changed, so callers must not keep it across calls. If the open below fails, handle_ is null
    // and the old path_ and st_ cannot match.
    Close();
    int code = 0;
    handle_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (handle_ == nullptr) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      why = zip_error_strerror(&error);
      zip_error_fini(&error);
      return nullptr;
    }
    path_ = path;
    st_ = st;
    return handle_;
  }

 private:
  void Close() {
    if (handle_ != nullptr) zip_discard(handle_);
    handle_ = nullptr;
  }

  zip_t* handle_ = nullptr;
  std::string path_;
  struct stat st_ {};
};

zip_t* Package(const std::string& path, std::string& why) {
  // One cache per thread, because a zip_t must not be used by two threads at once without a lock.
  thread_local OpenPackage package;
  return package.Get(path, why);
}

bool EndsWithAny(std::string_view name, std::initializer_list<std::string_view> endings) {
  for (std::string_view ending : endings) {
    if (name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending) return true;
  }
  return false;
}

// The shift rounds down, so 1,572,864 bytes (one and a half MiB) read as "1 MiB".
std::string Mib(std::uint64_t bytes) { return fmt::format("{} MiB", bytes >> 20); }

std::string TooLarge(const Location& location, const SizeLimit& limit, const zip_stat_t& st) {
  const std::string declared =
      (st.valid & ZIP_STAT_SIZE) != 0 ? fmt::format("it declares {} bytes", st.size) : "it declares no size";
  return fmt::format("\"{}\" in the package \"{}\" inflates past {}, the most {} may ({})", location.member,
                     location.archive, Mib(limit.bytes), limit.kind, declared);
}

}  // namespace

// The kind returned with the limit is wording for the error message. Under Data/Resources/ only
// the part after the last slash decides: "Data/Resources/ui.v2/title" is tested as "title", has no
// dot and counts as text.
SizeLimit LimitFor(std::string_view member) {
  if (member == "Data/scene.json") return {kDescriptionLimit, "a scene"};
  if (member == "assets/Definition") return {kDescriptionLimit, "the definitions"};
  if (member.starts_with("Data/Resources/")) {
    // Text resources are read by the names Resources::LoadText tries.
    const std::string_view file = member.substr(member.rfind('/') + 1);
    if (file.find('.') == std::string_view::npos ||
        EndsWithAny(file, {".txt", ".json", ".xml", ".csv", ".bytes", ".lua"})) {
      return {kDescriptionLimit, "a text resource"};
    }
    return {kClipLimit, "a clip or other resource"};
  }
  if (member.starts_with("assets/Res/")) return {kBundleLimit, "a bundle"};
  return {kAssetLimit, "a script or other asset"};
}

bool IsJarUrl(std::string_view url) { return url.starts_with(kPrefix); }

std::optional<Location> Parse(std::string_view url) {
  if (!IsJarUrl(url)) return std::nullopt;
  const std::string_view rest = url.substr(kPrefix.size());
  // The first "!/" splits the address, so an archive path that itself contains "!/" cannot be
  // expressed. In "/data/app.apk!/assets/a.lua" bang is 13 and the member starts at 15.
  const std::size_t bang = rest.find("!/");
  // The test for npos comes first: once "!/" was found, rest is not empty and front() may be
  // called.
  if (bang == std::string_view::npos || bang == 0 || rest.front() != '/') return std::nullopt;
  Location location{std::string(rest.substr(0, bang)), std::string(rest.substr(bang + 2))};
  if (location.archive.find('\0') != std::string::npos || !SafeMember(location.member)) return std::nullopt;
  return location;
}

// Joins the parts without checking them. Parse gives them back only if the archive is an absolute
// path without "!/" and the member passes SafeMember.
std::string Make(std::string_view archive, std::string_view member) {
  std::string url(kPrefix);
  url += archive;
  url += "!/";
  url += member;
  return url;
}

Read ReadMember(const Location& location) {
  Read read;
  std::string why;
  zip_t* archive = Package(location.archive, why);
  if (archive == nullptr) {
    read.error = fmt::format("cannot open the package \"{}\": {}", location.archive, why);
    return read;
  }
  const zip_int64_t index = zip_name_locate(archive, location.member.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    read.error = fmt::format("the package \"{}\" has no \"{}\"", location.archive, location.member);
    return read;
  }
  const SizeLimit limit = LimitFor(location.member);
  zip_stat_t st;
  zip_stat_init(&st);
  // A failed stat leaves no valid fields, so the early size check is skipped and the count in the
  // read loop alone enforces the limit.
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) zip_stat_init(&st);
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limit.bytes) {
    read.error = TooLarge(location, limit, st);
    return read;
  }
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    read.error = fmt::format("cannot open \"{}\" in the package \"{}\": {}", location.member, location.archive,
                             zip_strerror(archive));
    return read;
  }
  std::string bytes;
  char chunk[64 * 1024];
  bool ok = true;
  // The declared size may lie: the bytes that really come out are counted too.
  bool tooLarge = false;
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) ok = false;
    if (n <= 0) break;
    // Tested before the append, so bytes never grows past the limit; a member of exactly
    // limit.bytes still passes.
    if (bytes.size() + static_cast<std::uint64_t>(n) > limit.bytes) {
      ok = false;
      tooLarge = true;
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  // libzip checks the CRC once the last byte has been read.
  if (tooLarge) {
    read.error = TooLarge(location, limit, st);
  } else if (!ok) {
    // The error text belongs to the open file, so it is copied before zip_fclose.
    read.error = fmt::format("\"{}\" in the package \"{}\" is damaged: {}", location.member, location.archive,
                             zip_file_strerror(file));
  }
  zip_fclose(file);
  // An empty member gives an empty string, not an empty optional; callers tell failure by the
  // missing value.
  if (ok) read.bytes = std::move(bytes);
  return read;
}

Read ReadUrl(std::string_view url) {
  auto location = Parse(url);
  if (!location) {
    return Read{std::nullopt, fmt::format("\"{}\" is not a jar:file://PATH!/MEMBER address", url)};
  }
  return ReadMember(*location);
}

// False means either that the package could not be opened or that it lacks the member; the reason
// is dropped.
bool HasMember(const Location& location) {
  std::string why;
  zip_t* archive = Package(location.archive, why);
  return archive != nullptr && zip_name_locate(archive, location.member.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

}  // namespace JarUrl

// One reader thread for web requests on jar addresses, so that the main thread never
// waits for the package file. It starts with the first such request.
class JarRequests::Worker {
 public:
  Worker() : thread_([this] { Run(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void Push(std::shared_ptr<WebRequest> request) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(request));
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::shared_ptr<WebRequest> request;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Stopping ends the loop only once the queue is empty, so requests pushed before shutdown
        // are still finished and the destructor's join waits for them.
        if (queue_.empty()) return;
        request = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the lock released, so Push does not wait for a package read.
      JarRequests::Finish(*request);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<WebRequest>> queue_;  // guarded by mutex_
  bool stopping_ = false;                          // guarded by mutex_
  // Declared last because members are built in order: the thread starts in the constructor and at
  // once uses the mutex, condition and queue above.
  std::thread thread_;
};

void JarRequests::Submit(std::shared_ptr<WebRequest> request) {
  static Worker worker;
  worker.Push(std::move(request));
}

void JarRequests::Finish(WebRequest& r) {
  // An abort is looked at once, before the read; one that comes later does not stop it.
  if (r.abortRequested_.load(std::memory_order_relaxed)) {
    r.result_ = WebRequest::Result::ConnectionError;
    r.error_ = "Request aborted";
  } else if (r.method_ != "GET") {
    r.result_ = WebRequest::Result::ConnectionError;
    r.error_ = fmt::format("{} {}: a package address can only be read (GET)", r.method_, r.url_);
  } else {
    JarUrl::Read read = JarUrl::ReadUrl(r.url_);
    // A body reader is told the length first, as it is for a transfer that announces one.
    auto handOver = [&r](const std::string& bytes) {
      r.ReserveBody(bytes.size());
      return r.AppendBody(bytes.data(), bytes.size());
    };
    // A negative maxBodyBytes_ means no limit. The check precedes handOver, so a body reader gets
    // nothing of a body that is too large.
    if (read.bytes && r.maxBodyBytes_ >= 0 && read.bytes->size() > static_cast<std::uint64_t>(r.maxBodyBytes_)) {
      r.result_ = WebRequest::Result::DataProcessingError;
      r.failure_ = WebRequest::Failure::TooLarge;
      r.error_ = fmt::format("the body is larger than its limit of {} bytes", r.maxBodyBytes_);
    } else if (read.bytes && r.bodyReader_ && !handOver(*read.bytes)) {
      r.result_ = WebRequest::Result::DataProcessingError;
      r.error_ = fmt::format("writing the {} bytes of {} failed", read.bytes->size(), r.url_);
    } else if (read.bytes) {
      // With a body reader the bytes have already been handed over and body_ is left alone.
      if (!r.bodyReader_) r.body_ = std::move(*read.bytes);
      r.result_ = WebRequest::Result::Success;
      r.responseCode_ = 200;
      r.downloaded_.store(r.BodySize(), std::memory_order_relaxed);
      r.downloadTotal_.store(static_cast<std::int64_t>(r.BodySize()), std::memory_order_relaxed);
    } else {
      r.result_ = WebRequest::Result::ConnectionError;
      r.error_ = "Cannot read " + r.url_ + ": " + read.error;
    }
  }
  // Everything above happens-before whatever the main thread reads after isDone().
  r.done_.store(true, std::memory_order_release);
}

}  // namespace Engine
