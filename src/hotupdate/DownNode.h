#pragma once
// One file download: its address, where the file goes, and its flags. Reached as
// DownloadController::DownNode; declared apart so manifest records can point at a job
// without pulling in the engine.
#include <functional>
#include <memory>
#include <string>

namespace Vorn {

class DownloadController;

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

  DownNode(std::string url, std::string savePath) : url_(std::move(url)), savePath_(std::move(savePath)) {}

 private:
  friend class DownloadController;
  // Flags are written on the main thread only, by the job's own routine.
  std::string url_;
  std::string savePath_;
  bool isPlaying_ = false;
  bool isDone_ = false;
  bool suc_ = false;
};

}  // namespace Vorn
