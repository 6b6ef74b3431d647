/*
 * Builds the world a hot-update test runs in: an HTTP server on loopback that misbehaves path by
 * path, ports that stay silent or refuse, and an app with its own folders. The server's GET
 * handler settles its answer in a fixed order: dropped connection, hold, error status, endless
 * body, file lookup, gzip sibling, short range, trickle, whole body, half body. Tests change the
 * per-path maps while httplib's threads read them, so both sides take lock_, which is let go while
 * a request waits or a body is sent. App takes the server's url when constructed, so the server
 * has to exist first; RunUntil then steps frames while transfers go on in real time.
 */
#include "HotUpdateApp.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>

#include "core/ProcessState.h"
#include "engine/Application.h"
#include "hotupdate/files/VersionFiles.h"

namespace HotTest {

void WriteFile(const fs::path& path, std::string_view data) {
  // An ofstream creates the file but not its folders, so nested names such as "a/b.txt" need this
  // first.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ReadFile(const fs::path& path) {
  // An empty file and one that could not be read give the same result here.
  return Vorn::Exclude::ReadWholeFile(path).value_or("");
}

std::string ManifestLine(const std::string& name, const std::string& md5, long long size) {
  return Vorn::Exclude::StreamingNMS(name, md5, size).ToJson() + "\n";
}

std::string Gzip(std::string_view bytes) {
  z_stream stream{};
  // Window bits 15 plus 16 make zlib write a gzip header and trailer instead of its own wrapper.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for these settings, so the single deflate call with
  // Z_FINISH has room to finish; the string is cut to the bytes really written afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

UpdateServer::UpdateServer() {
  server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    int failure = 0;
    int trickle = 0;
    {
      // The request is counted before any hold or failure, so a test can wait on Requests() to
      // learn that a held request has arrived. The failure and the trickle are also fixed here:
      // Heal during a hold does not change the answer of the request being held.
      std::unique_lock guard(lock_);
      ++requests_[req.path];
      ranges_[req.path] = req.has_header("Range") ? req.get_header_value("Range") : "";
      encodings_[req.path] = req.get_header_value("Accept-Encoding");
      if (auto it = failures_.find(req.path); it != failures_.end()) failure = it->second;
      // A pending FailFirst wins over FailWith. Since 0 already means "no failure", its status 0
      // is turned into -1, the dropped connection: after FailFirst(path, 2, 0) two requests get -1
      // and the third is served.
      if (auto it = failFirst_.find(req.path); it != failFirst_.end() && it->second.first > 0) {
        --it->second.first;
        failure = it->second.second == 0 ? -1 : it->second.second;
      }
      if (auto it = trickled_.find(req.path); it != trickled_.end()) trickle = it->second;
    }
    if (failure < 0) {
      // A connection dropped before the answer: the provider fails before its first byte.
      res.set_content_provider(1, "application/octet-stream",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    {
      // Held paths wait (on the server's thread) until the test releases them.
      std::unique_lock guard(lock_);
      while (held_.count(req.path)) {
        // The lock is released while sleeping, otherwise Release could never get it to end the
        // wait.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        guard.lock();
      }
    }
    if (failure > 0) {
      res.status = failure;
      res.set_content("failed on purpose", "text/plain");
      return;
    }
    std::uint64_t endless = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> sent;
    {
      std::lock_guard guard(lock_);
      // Looked up before the file, so an endless path needs no file under root().
      if (auto it = endless_.find(req.path); it != endless_.end()) {
        endless = it->second;
        sent = sent_[req.path];
      }
    }
    if (endless > 0) {
      // One 64 KiB piece is sent again and again, so a huge body costs little memory. The provider
      // runs after this handler has returned, so it shares ownership of the piece and the counter.
      auto piece = std::make_shared<std::string>(64 * 1024, 'x');
      res.set_content_provider(endless, "application/octet-stream",
                               [piece, sent](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                 const std::size_t n = std::min(length, piece->size());
                                 if (!sink.write(piece->data(), n)) return false;
                                 *sent += n;
                                 return true;
                               });
      return;
    }
    // The leading slash is cut because joining an absolute path would replace root() instead of
    // extending it.
    const fs::path file = root() / fs::path(req.path.substr(1));
    std::error_code ec;
    if (req.path.find("..") != std::string::npos || !fs::is_regular_file(file, ec)) {
      res.status = 404;
      return;
    }
    auto body = std::make_shared<std::string>(ReadFile(file));
    if (gzipSiblings_ && !req.has_header("Range") &&
        req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos &&
        fs::is_regular_file(file.string() + ".gz", ec)) {
      *body = ReadFile(file.string() + ".gz");
      res.set_header("Content-Encoding", "gzip");
    }
    bool drop = false;
    bool stall = false;
    RangeAnswer rangeAnswer = RangeAnswer::Whole;
    {
      std::lock_guard guard(lock_);
      drop = dropped_.count(req.path) > 0;
      stall = stalled_.count(req.path) > 0;
      if (auto it = rangeAnswers_.find(req.path); it != rangeAnswers_.end()) rangeAnswer = it->second;
    }
    if (rangeAnswer != RangeAnswer::Whole && req.has_header("Range")) {
      // "bytes=<from>-": a piece one byte short of the file's end, announced as asked for
      // (BodyEndsEarly) or as ending where it ends (RangeEndsEarly).
      const std::size_t total = body->size();
      // For a 10-byte file and "bytes=3-", from is 3 and the piece is the 6 bytes 3 to 8.
      // RangeEndsEarly announces "bytes 3-8/10", which matches the piece; BodyEndsEarly announces
      // "bytes 3-9/10", one byte more than is sent.
      const std::size_t from = std::stoul(req.get_header_value("Range").substr(6));
      const std::size_t last = rangeAnswer == RangeAnswer::RangeEndsEarly ? total - 2 : total - 1;
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(from) + "-" + std::to_string(last) + "/" + std::to_string(total));
      auto piece = std::make_shared<std::string>(body->substr(from, total - 1 - from));
      res.set_chunked_content_provider("application/octet-stream", [piece](std::size_t offset, httplib::DataSink& sink) {
        if (offset < piece->size()) return sink.write(piece->data() + offset, piece->size() - offset);
        sink.done();
        return true;
      });
      return;
    }
    if (trickle > 0) {
      // httplib calls the provider again with the next offset until the full length is out, so
      // each call sleeps once and sends one byte. A trickled path never reaches the drop and stall
      // handling below.
      auto provide = [body, trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(trickle));
        return sink.write(body->data() + offset, 1);
      };
      res.set_content_provider(body->size(), "application/octet-stream", std::move(provide));
      return;
    }
    if (!drop && !stall) {
      // With a plain body httplib cuts out a requested range by itself.
      res.set_content(*body, "application/octet-stream");
      return;
    }
    // The full length is announced; the body is cut in half.
    auto provide = [this, body, drop, path = req.path](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      // For 10 bytes the first call sends 5 and the second, at offset 5, drops or waits. The drop
      // was decided when the answer was built, while the stall is looked up again on each turn, so
      // Release frees a stalled transfer already under way.
      const std::size_t half = body->size() / 2;
      if (offset < half) return sink.write(body->data() + offset, half - offset);
      if (drop) return false;  // closes the connection with the length unmet
      std::unique_lock guard(lock_);
      while (stalled_.count(path)) {
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        guard.lock();
      }
      guard.unlock();
      return sink.write(body->data() + offset, body->size() - offset);
    };
    res.set_content_provider(body->size(), "application/octet-stream", std::move(provide));
  });
  // Reports (usage statistics) are counted and answered "ok", or held like a GET.
  server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // Of the per-path settings only Hold applies to POSTs; FailWith and FailFirst do not touch
    // them.
    std::unique_lock guard(lock_);
    ++requests_[req.path];
    while (held_.count(req.path)) {
      guard.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      guard.lock();
    }
    res.set_content("ok", "text/plain");
  });
  // One request per connection: stopping the server never waits for idle connections, and
  // no client can race the server's close of an idle one (which curl reports as an empty
  // reply and a failed transfer).
  server_.set_keep_alive_max_count(1);
  // Sends small writes at once, so trickled bytes are not gathered into larger packets.
  server_.set_tcp_nodelay(true);
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The port is bound before the thread starts, so url() is already right; the loop below keeps
  // the constructor from returning before the server runs.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateServer::~UpdateServer() {
  {
    // Handlers still waiting on a held or stalled path must be let go first, or the join below
    // would wait for them forever.
    std::lock_guard guard(lock_);
    held_.clear();
    stalled_.clear();
  }
  server_.stop();
  thread_.join();
}

// The status should be positive: 0 reads as no failure, and a negative one drops the connection.
void UpdateServer::FailWith(const std::string& path, int status) {
  std::lock_guard guard(lock_);
  failures_[path] = status;
}

// Undoes FailWith; failures still owed by FailFirst remain.
void UpdateServer::Heal(const std::string& path) {
  std::lock_guard guard(lock_);
  failures_.erase(path);
}

void UpdateServer::Hold(const std::string& path) {
  std::lock_guard guard(lock_);
  held_.insert(path);
}

void UpdateServer::DropMidBody(const std::string& path) {
  std::lock_guard guard(lock_);
  dropped_.insert(path);
}

void UpdateServer::StallMidBody(const std::string& path) {
  std::lock_guard guard(lock_);
  stalled_.insert(path);
}

// Waiting handlers notice this at their next poll, about 2 ms later. Failures, trickles and
// endless bodies stay set.
void UpdateServer::Release(const std::string& path) {
  std::lock_guard guard(lock_);
  held_.erase(path);
  stalled_.erase(path);
  dropped_.erase(path);
}

void UpdateServer::FailFirst(const std::string& path, int times, int status) {
  std::lock_guard guard(lock_);
  failFirst_[path] = {times, status};
}

// An interval of 0 turns trickling off again.
void UpdateServer::Trickle(const std::string& path, int everyMs) {
  std::lock_guard guard(lock_);
  trickled_[path] = everyMs;
}

void UpdateServer::AnswerRanges(const std::string& path, RangeAnswer answer) {
  std::lock_guard guard(lock_);
  rangeAnswers_[path] = answer;
}

std::string UpdateServer::LastRange(const std::string& path) const {
  std::lock_guard guard(lock_);
  auto it = ranges_.find(path);
  return it == ranges_.end() ? "" : it->second;
}

std::string UpdateServer::LastAcceptEncoding(const std::string& path) const {
  std::lock_guard guard(lock_);
  auto it = encodings_.find(path);
  return it == encodings_.end() ? "" : it->second;
}

void UpdateServer::Endless(const std::string& path, std::uint64_t bytes) {
  std::lock_guard guard(lock_);
  endless_[path] = bytes;
  // A fresh counter starts from 0, and a transfer still running from an earlier call keeps adding
  // to its own old one.
  sent_[path] = std::make_shared<std::atomic<std::uint64_t>>(0);
}

std::uint64_t UpdateServer::SentBytes(const std::string& path) const {
  std::lock_guard guard(lock_);
  auto it = sent_.find(path);
  // The counter is atomic because the provider adds to it without holding lock_.
  return it == sent_.end() ? 0 : it->second->load();
}

// Paths set by FailWith, Hold and the other setters keep their behaviour, and the last seen
// headers stay readable.
void UpdateServer::ForgetRequests() {
  std::lock_guard guard(lock_);
  requests_.clear();
  failFirst_.clear();
}

SilentServer::SilentServer() {
  // The socket listens but accept is never called: the kernel completes the handshake from the
  // backlog, so a client connects and then waits for an answer. The port is left at 0 for the
  // kernel to choose, and getsockname reads back its choice.
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd_, 64);
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { ::close(fd_); }

// Paths are keyed as requested, with the leading slash: a file stored with Put("src_revision") is
// counted under "/src_revision".
int UpdateServer::Requests(const std::string& path) const {
  std::lock_guard guard(lock_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

// Binds to port 0 so the kernel picks a free number, reads it back and closes the socket without
// ever listening, so a connection there is refused.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The folders and files are written before Configure and the Player, so both start with them in
// place. The listener is added last, so lines logged while the Player is constructed are not in
// the record.
App::App(const std::string& hotUrl, const std::vector<std::string>& definitions) {
  Engine::AppFolders folders;
  folders.appDir = dir_.path() / "app";
  folders.persistentDir = outer();
  folders.cacheDir = dir_.path() / "cache";
  fs::create_directories(inner());
  // The package's files are read through the Android side, which needs its class name.
  WriteFile(folders.appDir / "Data" / "Resources" / "Android.txt", "com.vorn.devgame.NativeBridge");
  std::string definition = "sHotUrl:" + hotUrl + "\r\n";
  for (const auto& line : definitions) definition += line + "\r\n";
  WriteFile(outer() / "Definition", definition);
  Engine::Application::Configure(folders);
  player_ = std::make_unique<Engine::Player>();
  listener_ = Engine::Debug::AddLogListener(
      [this](const std::string& condition, const std::string&, Engine::LogType) { log_.push_back(condition); });
}

App::~App() {
  // Removed first because the listener writes to log_ through this object; the Player goes next,
  // before the process state is reset.
  Engine::Debug::RemoveLogListener(listener_);
  player_.reset();
  Vorn::ResetProcessStateForTests();
}

// The condition is tested before each frame and once more after the last, so one that already
// holds runs no frame, and one made true by the final frame still counts.
bool App::RunUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    player_->RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

int App::LogLinesStartingWith(std::string_view prefix) const {
  int n = 0;
  for (const auto& line : log_) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

}  // namespace HotTest
