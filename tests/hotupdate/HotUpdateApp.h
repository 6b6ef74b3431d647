#pragma once
// A small app for hot-update tests: its own folders (package data, writable data, cache),
// a Player on the virtual clock, an update server on loopback, and a record of the log.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "engine/Debug.h"
#include "engine/Player.h"

namespace HotTest {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, std::string_view data);
std::string ReadFile(const fs::path& path);  // "" when missing
std::string ManifestLine(const std::string& name, const std::string& md5, long long size = 1);
// The gzip form of bytes, as a static server's precompressed ".gz" file holds it.
std::string Gzip(std::string_view bytes);

// An HTTP server on 127.0.0.1 (ephemeral port) serving the files under root() and taking
// POSTs (answered "ok"). Paths can be made to answer a status code instead, or to wait;
// requests are counted.
class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  const fs::path& root() const { return root_.path(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Put(const std::string& relative, std::string_view data) { WriteFile(root() / relative, data); }
  void FailWith(const std::string& path, int status);
  void Heal(const std::string& path);
  // Holds requests for path until Release (the request is answered then).
  void Hold(const std::string& path);
  // Answers path with its full length but sends only the first half of the body: then drops
  // the connection (DropMidBody) or waits until Release before sending the rest (StallMidBody).
  void DropMidBody(const std::string& path);
  void StallMidBody(const std::string& path);
  void Release(const std::string& path);
  // The first `times` requests for path answer `status`, or drop the connection before any
  // answer when status is 0; later ones are served.
  void FailFirst(const std::string& path, int times, int status);
  // Sends path's body one byte at a time, waiting `everyMs` before each byte.
  void Trickle(const std::string& path, int everyMs);
  // Answers path with a body of `bytes` bytes ("x" each) made as it is sent, announced with
  // its full length; SentBytes tells how much of it went out before the client hung up.
  void Endless(const std::string& path, std::uint64_t bytes);
  std::uint64_t SentBytes(const std::string& path) const;
  int Requests(const std::string& path) const;
  // Drops the request counts and what FailFirst still has to fail.
  void ForgetRequests();
  // How a range request for a path is answered: as asked (the default), or with a 206 that
  // is one byte short: its Content-Range ends before the file does, or the range runs to the
  // end but the body (sent chunked, with no length) stops a byte before it.
  enum class RangeAnswer { Whole, RangeEndsEarly, BodyEndsEarly };
  void AnswerRanges(const std::string& path, RangeAnswer answer);
  // The Range header of the last request for path ("" when it had none).
  std::string LastRange(const std::string& path) const;
  // As a static server with precompressed files does: a request that accepts gzip and asks
  // for no range gets the ".gz" sibling of its file, when there is one, with
  // "Content-Encoding: gzip" (and what DropMidBody does, it does to those bytes).
  void ServeGzipSiblings() { gzipSiblings_ = true; }
  // The Accept-Encoding header of the last request for path ("" when it had none).
  std::string LastAcceptEncoding(const std::string& path) const;

 private:
  TempDir root_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex lock_;
  std::map<std::string, int> failures_;  // path -> status to answer
  std::set<std::string> held_;
  std::set<std::string> dropped_;
  std::set<std::string> stalled_;
  std::map<std::string, int> requests_;
  std::map<std::string, std::pair<int, int>> failFirst_;  // path -> (times left, status)
  std::map<std::string, int> trickled_;
  std::map<std::string, std::string> ranges_;
  std::map<std::string, std::string> encodings_;
  std::atomic<bool> gzipSiblings_{false};
  std::map<std::string, RangeAnswer> rangeAnswers_;
  std::map<std::string, std::uint64_t> endless_;
  std::map<std::string, std::shared_ptr<std::atomic<std::uint64_t>>> sent_;
};

// A TCP port on 127.0.0.1 that takes connections (the kernel completes them) and never
// answers a byte, for the life of the object.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

class App {
 public:
  // hotUrl becomes the definition "sHotUrl" (read when AppMgr is first used); each of the
  // extra definitions ("iHotRetries:0") is written on a line after it.
  explicit App(const std::string& hotUrl, const std::vector<std::string>& definitions = {});
  ~App();

  fs::path inner() const { return dir_.path() / "app" / "Data" / "StreamingAssets"; }
  fs::path outer() const { return dir_.path() / "data"; }
  Engine::Player& player() { return *player_; }

  // Runs frames until pred() holds; false after maxFrames. Transfers happen on real threads,
  // so frames are paced by a millisecond while pred() is false.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 20000);
  void RunFrames(int n) { player_->RunFrames(n); }

  // Log lines of type Log/Warning/Error seen since the app started.
  std::vector<std::string> LogLines() const { return log_; }
  int LogLinesStartingWith(std::string_view prefix) const;

 private:
  TempDir dir_;
  std::unique_ptr<Engine::Player> player_;
  Engine::Debug::ListenerId listener_ = 0;
  std::vector<std::string> log_;
};

}  // namespace HotTest
