#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/AssetBundle.h"

namespace Engine {

// A request moves Queued -> Running -> Done exactly once. Whoever wins the Queued -> Running
// exchange (a worker, or the main thread reading the result early) does the load; the
// result is written before the release store of Done and read after an acquire load of it.
struct BundleLoadRequest::State {
  enum : int { Queued, Running, Done };

  explicit State(std::string p) : path(std::move(p)) {}

  bool TryClaim() {
    int expected = Queued;
    return stage.compare_exchange_strong(expected, Running, std::memory_order_acq_rel);
  }
  void Run() {
    result = AssetBundle::LoadFromFile(path);
    stage.store(Done, std::memory_order_release);
    stage.notify_all();
  }

  const std::string path;
  std::atomic<int> stage{Queued};
  std::shared_ptr<AssetBundle> result;  // written by the claimant before Done
};

namespace {

using RequestState = BundleLoadRequest::State;

// The bundle workers: a small fixed pool started on the first background load and joined
// when the process ends. Loads waiting in the queue at that point are dropped.
class BundleWorkers {
 public:
  static BundleWorkers& Instance() {
    static BundleWorkers workers;
    return workers;
  }

  void Push(std::shared_ptr<RequestState> state) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(state));
    }
    wake_.notify_one();
  }

  ~BundleWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

 private:
  static constexpr int kThreads = 4;

  BundleWorkers() {
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Work(); });
  }

  void Work() {
    for (;;) {
      std::shared_ptr<RequestState> state;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        state = std::move(queue_.front());
        queue_.pop_front();
      }
      // The main thread may have taken the load over already.
      if (state->TryClaim()) state->Run();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<RequestState>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::shared_ptr<BundleLoadRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
  if (path.empty()) return nullptr;
  auto state = std::make_shared<RequestState>(path);
  BundleWorkers::Instance().Push(state);
  return std::make_shared<BundleLoadRequest>(std::move(state));
}

bool BundleLoadRequest::isDone() const { return state_->stage.load(std::memory_order_acquire) == State::Done; }

const std::string& BundleLoadRequest::path() const { return state_->path; }

std::shared_ptr<AssetBundle> BundleLoadRequest::assetBundle() {
  if (!isDone()) {
    if (state_->TryClaim()) {
      state_->Run();
    } else {
      // A worker is opening the archive right now; it finishes without any help from us.
      for (int stage = state_->stage.load(std::memory_order_acquire); stage != State::Done;
           stage = state_->stage.load(std::memory_order_acquire)) {
        state_->stage.wait(stage, std::memory_order_acquire);
      }
    }
  }
  return state_->result;
}

}  // namespace Engine
