#pragma once
// The server's workers. Each connection holds a worker for as long as it stays open (its
// keep-alive wait included), so a fixed pool is emptied by a few idle clients and every
// other request queues behind them. This pool starts a worker whenever a connection finds
// none free, up to a cap far above what a development server meets; workers past the
// first few end after a quiet spell.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace VornServe {

class Workers final : public httplib::TaskQueue {
 public:
  static constexpr std::size_t kKept = 8;     // workers that never end
  static constexpr std::size_t kMost = 1024;  // past this a connection waits for a worker

  Workers() = default;
  ~Workers() override;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs what is queued, then waits for every worker to end.
  void shutdown() override;

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;   // a job or the shutdown
  std::condition_variable ended_;  // a worker ended
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  std::size_t workers_ = 0;                 // guarded by mutex_
  std::size_t idle_ = 0;                    // guarded by mutex_: workers waiting for a job
  bool stopping_ = false;                   // guarded by mutex_
};

}  // namespace VornServe
