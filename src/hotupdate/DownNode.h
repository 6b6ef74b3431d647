#pragma once
// One file download: its address, where the file goes, and its flags. Reached as
// DownloadController::DownNode; declared apart so manifest records can point at a job
// without pulling in the engine.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Vorn {

class DownloadController;

// How a job of the hot update fetches its file. A script's job takes the defaults: one try,
// no checks, and a stall limit, so a server that never answers cannot keep it running for ever.
struct DownloadOptions {
  double stallSeconds = 60;  // a try fails once no byte arrived for this long; 0 = never
  int retries = 0;          // further tries after a transient failure, with growing delays
  std::string caFile;       // authorities for https://; empty = the system's
  bool compressed = false;  // ask for gzip (decoded before any check); never for a range
  std::string connectionPool;  // the web request's connection pool; "" = the common one
  // When set, the body must have this MD5 (lowercase hex) and this size, or the job fails.
  std::optional<std::string> md5;
  std::optional<std::int64_t> size;
  // When set, a body cut short is kept in this file (with the file partialIdPath naming the
  // version it belongs to: `partialId`), and the next job for the same version asks the
  // server for the rest only (an HTTP range request).
  std::string partialPath;
  std::string partialIdPath;
  std::string partialId;
  // The whole file's size, when known, for a body that continues a kept part: the server's
  // range must run to this size, and the part and the rest together must have it.
  std::optional<std::int64_t> wholeSize;
};

class DownNode : public std::enable_shared_from_this<DownNode> {
 public:
  // A new job that is not started and not in the controller's table.
  static std::shared_ptr<DownNode> Builder(std::string url, std::string savePath);

  // Starts the job, or, when it is running or has ended, tells call its state and does
  // nothing else. A job runs at most once; callers poll IsDone and Suc for the end.
  void Download(const std::function<void(const std::string&)>& call = nullptr);
  std::string State() const;

  const std::string& Url() const { return url_; }
  const std::string& SavePath() const { return savePath_; }
  bool IsPlaying() const { return isPlaying_; }
  bool IsDone() const { return isDone_; }
  bool Suc() const { return suc_; }
  // Why a finished job failed on this device's side: its file checks ("md5 ..." or
  // "size ...") or the write of its file ("write failed: ..."); empty otherwise.
  const std::string& CheckFailure() const { return checkFailure_; }

  DownNode(std::string url, std::string savePath) : url_(std::move(url)), savePath_(std::move(savePath)) {}

 private:
  friend class DownloadController;
  // Flags are written on the main thread only, by the job's own routine.
  std::string url_;
  std::string savePath_;
  bool isPlaying_ = false;
  bool isDone_ = false;
  bool suc_ = false;
  std::string checkFailure_;
  DownloadOptions options_;
};

}  // namespace Vorn
