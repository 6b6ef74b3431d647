#include "hotupdate/BackgroundWork.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <openssl/crypto.h>

namespace Vorn::Exclude {

struct BackgroundWorker::State {
  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<std::shared_ptr<BackgroundTask>> queue;
  std::shared_ptr<BackgroundTask> last;
  bool stopping = false;
  std::thread thread;

  static void Fail(BackgroundTask& task) {
    task.failure_ = "the hot update's worker stopped before this task ran";
    task.done_.store(true, std::memory_order_release);
    task.done_.notify_all();
  }

  void Post(std::shared_ptr<BackgroundTask> task) {
    {
      std::lock_guard guard(lock);
      if (!stopping) {
        last = task;
        queue.push_back(std::move(task));
      }
    }
    if (task) return Fail(*task);
    wake.notify_one();
  }

  void Loop() {
    for (;;) {
      std::shared_ptr<BackgroundTask> task;
      {
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        task = std::move(queue.front());
        queue.pop_front();
      }
      try {
        task->Run();
      } catch (const std::exception& e) {
        task->failure_ = e.what();
        if (task->failure_.empty()) task->failure_ = "unknown failure";
      } catch (...) {
        task->failure_ = "unknown failure";
      }
      task->done_.store(true, std::memory_order_release);
      task->done_.notify_all();
    }
  }
};

BackgroundWorker& BackgroundWorker::Shared() {
  static BackgroundWorker worker;
  return worker;
}

BackgroundWorker& BackgroundWorker::Beside() {
  static BackgroundWorker worker;
  return worker;
}

BackgroundWorker::BackgroundWorker() : state_(std::make_shared<State>()) {
  // Tasks may use the crypto library, which registers its exit-time clean-up at its first
  // set-up; a thread still running then leaks the library's per-thread state. Setting its base
  // up here, before the thread starts, registers that clean-up before this worker's end (a
  // worker's destructor, or the static's, is registered once it is built), so at exit the
  // thread is joined first. (Options 0 would do nothing; the asynchronous-job part is the
  // cheapest one past the base.)
  OPENSSL_init_crypto(OPENSSL_INIT_ASYNC, nullptr);
  state_->thread = std::thread([s = state_.get()] { s->Loop(); });
}

BackgroundWorker::~BackgroundWorker() {
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  state_->thread.join();
  std::lock_guard guard(state_->lock);
  for (auto& task : state_->queue) State::Fail(*task);
}

void BackgroundWorker::Post(std::shared_ptr<BackgroundTask> task) { state_->Post(std::move(task)); }

void BackgroundWorker::Poster::Post(std::shared_ptr<BackgroundTask> task) const { state_->Post(std::move(task)); }

BackgroundWorker::Poster BackgroundWorker::poster() const {
  Poster poster;
  poster.state_ = state_;
  return poster;
}

std::shared_ptr<BackgroundTask> BackgroundWorker::last() const {
  std::lock_guard guard(state_->lock);
  return state_->last;
}

}  // namespace Vorn::Exclude
