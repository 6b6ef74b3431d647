#include "net/NetIo.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "engine/Debug.h"

namespace Vorn::NetIo {
namespace {

struct Threads {
  asio::io_context context{kThreads};
  asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
  std::vector<std::thread> threads;

  Threads() {
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([this] { Run(); });
  }

  void Run() {
    // A completion that throws must not end the thread: every connection shares it.
    for (;;) {
      try {
        // An exception leaves the context unstopped, so the loop can call run() again without
        // restart().
        context.run();
        return;
      } catch (const std::exception& e) {
        Engine::Debug::LogError(std::string("NetIo: a completion failed: ") + e.what());
      } catch (...) {
        Engine::Debug::LogError("NetIo: a completion failed with an unknown exception");
      }
    }
  }

  // At exit the threads are stopped and joined before the objects made before them are
  // destroyed, so no completion runs while the process tears down what it touches. The
  // context itself stays, so a socket closed later still has its context.
  void Stop() {
    context.stop();
    for (std::thread& thread : threads) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else if (thread.joinable()) {
        thread.join();
      }
    }
  }
};

Threads* running = nullptr;

}  // namespace

asio::io_context& Context() {
  static Threads* threads = [] {
    running = new Threads();
    std::atexit([] { running->Stop(); });
    return running;
  }();
  return threads->context;
}

}  // namespace Vorn::NetIo
