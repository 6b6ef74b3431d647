#pragma once
// The file downloader: one job per URL, each fetching one file over HTTP and storing it
// under its save path. The transfer runs on the engine's HTTP thread and the file is written
// by the hot update's background worker; every flag a caller can see changes on the main
// thread, and IsDone turns true only after the file is in place (when it succeeded).
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/Behaviour.h"
#include "engine/Ref.h"
#include "hotupdate/DownNode.h"

namespace Vorn {

class DownloadController final : public Engine::Behaviour {
 public:
  using DownNode = Vorn::DownNode;

  // A new job for url, started at once when run is true. When the table already holds a job
  // for url that has not ended (not started or running), that job stays and null is
  // returned; GetDownNode finds it. A job that has ended, well or not, is replaced by the
  // new one, so a file can be fetched again in the same run of the app.
  static std::shared_ptr<DownNode> Builder(const std::string& url, const std::string& path, bool run);
  // A job of the hot update, started at once with these options, under the same rule as
  // Builder (null while the table holds an unfinished job for url).
  static std::shared_ptr<DownNode> BuildAndRun(const std::string& url, const std::string& path,
                                               DownloadOptions options);
  // A finished, successful job for a file that is already in place (not in the table).
  static std::shared_ptr<DownNode> AlreadyInPlace(const std::string& url, const std::string& path);
  // The job for url, or null. Creates the controller on first use.
  static std::shared_ptr<DownNode> GetDownNode(const std::string& url);

  // The live controller, or null before the first use.
  static DownloadController* Instance() { return __instance__.Get(); }

 private:
  friend class Vorn::DownNode;
  static void Init();
  // Runs one job's transfer to its end; the job's own Download starts it here.
  Engine::Routine Transfer(std::shared_ptr<DownNode> node);

  static Engine::Ref<DownloadController> __instance__;
  // The job table, keyed by the exact URL. Main thread only.
  std::unordered_map<std::string, std::shared_ptr<DownNode>> dic;
};

}  // namespace Vorn
