#pragma once
// Background threads for the hot update's heavy or blocking work: reading and parsing
// manifests, comparing them, writing downloaded and outer files. Routines on the main thread
// hand work over and wait for it with Engine::WaitUntilDone, so the main thread never
// blocks on the disk or on a long parse.
//
// Each worker runs its tasks one at a time in the order they were posted. Shared() takes the
// ordered work; Beside() takes work that is independent of it and may run at the same time
// (the second of two manifests read together, freeing a replaced file). A task owns everything it reads
// (or shares it through shared_ptr) and publishes its result with a release store of its
// done flag; isDone() is the acquire load, so the result is safe to read once it is true.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Vorn::Exclude {

class BackgroundTask {
 public:
  virtual ~BackgroundTask() = default;
  bool isDone() const { return done_.load(std::memory_order_acquire); }
  // Blocks until the task is done: for a task on a worker that needs the result of a task
  // posted before it (on either worker), so that it can be posted at once instead of a frame
  // later. The queues run in order, so waits on earlier tasks never form a cycle; never wait
  // on a later one.
  void Wait() const { done_.wait(false, std::memory_order_acquire); }
  // The message of an exception the work threw, or empty. Read once isDone().
  const std::string& failure() const { return failure_; }

 protected:
  friend class BackgroundWorker;
  virtual void Run() = 0;
  std::atomic<bool> done_{false};
  std::string failure_;
};

template <class Result>
class BackgroundJob final : public BackgroundTask {
 public:
  explicit BackgroundJob(std::function<Result()> work) : work_(std::move(work)) {}
  // The work's result; empty when it threw. Read once isDone().
  std::optional<Result>& result() { return result_; }

 private:
  void Run() override {
    result_.emplace(work_());
    work_ = nullptr;  // drop captured data on the worker, not on whoever releases the job
  }
  std::function<Result()> work_;
  std::optional<Result> result_;
};

class BackgroundWorker {
 public:
  // The hot update's workers, each started on first use and stopped at exit.
  static BackgroundWorker& Shared();
  static BackgroundWorker& Beside();

  BackgroundWorker();
  // Finishes the running task, joins, and ends the queued ones unrun (done, with a failure),
  // so that a task the other worker waits for does not hold it up.
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void Post(std::shared_ptr<BackgroundTask> task);

  template <class Work>
  auto Run(Work work) {
    using Result = decltype(work());
    auto job = std::make_shared<BackgroundJob<Result>>(std::move(work));
    Post(job);
    return job;
  }

  // The last task posted (done or not); waiting for it waits for every earlier one.
  std::shared_ptr<BackgroundTask> last() const;

  struct State;
  // Posts to this worker from a thread that may outlive it (the HTTP thread, at exit): once
  // the worker has stopped, a task posted ends at once unrun, with a failure.
  class Poster {
   public:
    void Post(std::shared_ptr<BackgroundTask> task) const;
    template <class Work>
    auto Run(Work work) const {
      using Result = decltype(work());
      auto job = std::make_shared<BackgroundJob<Result>>(std::move(work));
      Post(job);
      return job;
    }

   private:
    friend class BackgroundWorker;
    std::shared_ptr<State> state_;
  };
  Poster poster() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Vorn::Exclude
