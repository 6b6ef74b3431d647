#include "Workers.h"

#include <chrono>
#include <thread>

namespace VornServe {

namespace {
// How long a worker past the kept ones waits for the next job before it ends.
constexpr auto kQuietSpell = std::chrono::seconds(30);
}  // namespace

Workers::~Workers() { shutdown(); }

void Workers::enqueue(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Every waiting worker takes one queued job; start one for each job none will take.
    if (jobs_.size() > idle_ && workers_ < kMost) {
      ++workers_;
      start = true;
    }
  }
  if (start) {
    std::thread([this] { Run(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void Workers::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return workers_ == 0; });
}

void Workers::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, kQuietSpell, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty() && (stopping_ || (!woken && workers_ > kKept))) break;
    if (jobs_.empty()) continue;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job held goes before the lock is taken again
    lock.lock();
  }
  --workers_;
  ended_.notify_all();
}

}  // namespace VornServe
